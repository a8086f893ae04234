#pragma once
// Puts the module readers written so far into the engine's reader registry (engine/Importers.h).
// The component's library keeps a registrar that does this when it loads (QxImportReaders, kept
// by the link); programs that link the editor side as a static library call install() before
// their first load.
namespace Qx::Import {

// Main thread, before any load; installing again changes nothing.
void install();

} // namespace Qx::Import
