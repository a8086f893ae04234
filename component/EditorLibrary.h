#pragma once
// The editor bundle's library, loaded into the process the first time a host asks for the view:
// a render never maps the drawing, window and web libraries behind it. Loading it registers the
// bundle's view-factory class.
#include <string>

namespace Qx {

// Loads the library of the editor bundle at `bundle` (a ".bundle" folder), "Contents/Linux/"
// and the bundle's name with ".so", once per process; it stays loaded. True when it is loaded or
// the bundle has no library (its class is then expected in the process already); false with
// the loader's reason in `error` when the library is there and does not load. Any thread.
bool loadEditorLibrary(const std::string& bundle, std::string& error);

} // namespace Qx
