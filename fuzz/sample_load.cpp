// The editor pages' loaders of container paths. The sample editor's: a sample file of each kind,
// or an entry of a ZIP archive. The instrument editor's: an instrument archive, an SFZ text, a
// SoundFont preset ("bank.sf2::entry"), an instrument of a song the library opened
// ("song.kv::entry") or an entry of a ZIP archive. Each loads into a working copy. The first byte
// picks the kind; where a path has an entry, the bytes up to the first newline name it and the
// rest is the file.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/IPlugin.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/PelornInstrument.h"
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornSampleListUI.h"

namespace {

class FuzzPlugin : public Qx::IPlugin
{
public:
    Qx::Pelorn* getEngine() override { return engine; }
    Qx::Pelorn* engine = nullptr;
};

// The file box's song is needed for song entries: each input's own song file is opened first.
void loadInstrument(const std::string& path, const std::string& file, bool song)
{
    static Qx::PelornInstrumentListUI* panel = [] {
        auto* plugin = new FuzzPlugin;
        plugin->engine = new Qx::Pelorn;
        auto* editor = new Qx::PelornEditor(plugin);
        auto* page = new Qx::PelornInstrumentListUI(Qx::Rect{0, 0, 1024, 700}, 0, editor);
        page->fileBox->waitForListing();
        return page;
    }();
    if (song) panel->fileBox->loadModule(file.c_str());
    Qx::PelornInstrument copy;
    copy.index = 8;
    copy.clear();
    panel->loadInstrument(path.c_str(), copy, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 20) return 0;
    QxFuzz::scratch();
    static Qx::PelornSampleListUI* panel = [] {
        auto* engine = new Qx::Pelorn; // built once: an engine takes long to make
        (void)engine;
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return new Qx::PelornSampleListUI(Qx::Rect{0, 0, 700, 480}, 0, nullptr);
    }();
    // Plain files of the sample editor, then the instrument editor's; then the container kinds.
    static const char* const kinds[] = {"in.wav", "in.flac", "in.ogg", "in.zip", "in.kvs", "in.zip",
                                        "in.kvi", "in.sfz",  "in.sf2", "in.kv",  "in.zip"};
    const int kind = data[0] % 11;
    const bool container = kind == 5 || kind >= 8;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    const std::string file = QxFuzz::scratchFile(kinds[kind]);
    std::string path = file;
    if (container) {
        const void* newline = std::memchr(body, '\n', length);
        const size_t nameLength = newline ? size_t(static_cast<const uint8_t*>(newline) - body) : 0;
        const std::string entry(reinterpret_cast<const char*>(body), nameLength);
        body += newline ? nameLength + 1 : 0;
        length -= newline ? nameLength + 1 : 0;
        path += "::" + entry;
    }
    if (!QxFuzz::writeBytes(file, body, length)) return 0;
    if (kind >= 6) {
        loadInstrument(path, file, kind == 9);
        return 0;
    }
    Qx::PelornSample copy;
    panel->mode = 1;
    panel->loadSample(path.c_str(), copy);
    return 0;
}
