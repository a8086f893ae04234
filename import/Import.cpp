#include "import/Import.h"

#include "engine/Importers.h"
#include "import/ITImport.h"
#include "import/MIDIImport.h"
#include "import/MODImport.h"
#include "import/S3MImport.h"
#include "import/XMImport.h"

namespace Qx::Import {

void install()
{
    Importers::Readers readers = Importers::installed();
    readers.mid = &loadMID;
    readers.it = &loadIT;
    readers.s3m = &loadS3M;
    readers.xm = &loadXM;
    readers.mod = &loadMOD;
    Importers::install(readers);
}

} // namespace Qx::Import

namespace {
// Runs when the component's library loads, before the host can ask it for anything.
const bool installed = (Qx::Import::install(), true);
} // namespace

// Named by the component's link so that this registrar is kept from the editor-side archive.
extern "C" bool QxImportReaders()
{
    return installed;
}
