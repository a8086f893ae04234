#include "import/Importer.h"

namespace Qx {

void Importer::show(bool on)
{
    visible = on;
    if (!on) return;
    open = true;
    if (!ticker.isRunning() || ticker.interval() != kTimerMilliseconds) ticker.start(kTimerMilliseconds);
}

void registerImporter()
{
    importerMaker() = [](PelornEditor* editor) -> IImporter* { return new Importer(editor); };
}

} // namespace Qx

// Pulled into the bundle by name, so the editor finds its importer wherever it is built.
extern "C" void QxImporter()
{
    Qx::registerImporter();
}

namespace {
const bool registered = (Qx::registerImporter(), true);
}
