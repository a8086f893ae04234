// Reading the engine's settings from "Quorvalen.ini". The key scheme in the same file is the
// editor's to read.
#include "base/MemoryFile.h"
#include "base/System.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

static void loadEngineSettings(PelornPreferences& p, const XMLTag& tag)
{
    p.clear();
    tag.getValue("defaulttempo", &p.defaultTempo);
    tag.getValue("defaultresolution", &p.defaultResolution);
    tag.getValue("defaultrowsperbeat", &p.defaultRowsPerBeat);
    tag.getValue("interpolation", &p.interpolation);
    tag.getValue("mididelay", &p.midiDelay);
    tag.getValue("disablemidi", &p.disableMIDI);
}

bool Pelorn::loadPreferences(PelornCommandScheme* scheme)
{
    (void)scheme; // the key scheme is read by the editor's own reader
    std::string path;
    if (!System::GetPreferencesPath(path, "Quorvalen.ini")) return false;
    CMemoryFile file;
    if (!file.open(path.c_str())) return false;
    XMLTag tag;
    while (Element::next(file, tag)) {
        if (Element::opens(tag, "preferences")) loadEngineSettings(preferences, tag);
    }
    return true;
}

} // namespace Qx
