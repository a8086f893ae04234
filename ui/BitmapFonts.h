#pragma once
// The editor's bitmap fonts. The editor builds them, keeps their pointer in the shared object
// and deletes them before it lets the shared object go.
namespace Qx {

class BitmapFonts;

} // namespace Qx
