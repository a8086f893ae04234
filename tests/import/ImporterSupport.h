#pragma once
// The import window as the editor builds it: a panel bench whose editor made its importer, the
// importer's song and page at hand, the real files of pingus-data and openttd-openmsx, and the
// window's frame drawn offscreen.
#include "base/System.h"
#include "import/Importer.h"
#include "import/OrderView.h"
#include "import/PatternView.h"
#include "import/PelornViewerUI.h"
#include "tests/support/PanelBench.h"
#include "ui/IOverlay.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace QxTest {

inline const std::string kPingus = "/usr/share/games/pingus/data/music/pingus-1.it";
inline const std::string kMidiFolder = "/usr/share/games/openttd/baseset/openmsx/";

// The first MIDI file of openttd-openmsx; empty when the package is missing.
inline std::string firstMidiFile()
{
    std::error_code error;
    std::string first;
    for (const auto& e : std::filesystem::directory_iterator(kMidiFolder, error)) {
        const std::string p = e.path().string();
        if (p.size() > 4 && p.substr(p.size() - 4) == ".mid" && (first.empty() || p < first)) first = p;
    }
    return first;
}

class ImporterTest : public ::testing::Test
{
protected:
    ImporterTest() { bench.clearLog(); }

    Qx::Importer& importer() { return *static_cast<Qx::Importer*>(bench.editor().importer); }
    Qx::PelornViewerUI& page() { return *importer().getViewer(); }
    Qx::PelornModule& preview() { return importer().song; }
    Qx::Pelorn& engine() { return bench.pelorn(); }
    Qx::PelornPlayback& context0() { return *engine().playbacks.contexts[0]; }

    // A copy of a file under another name in the bench's folder.
    std::string copyAs(const std::string& from, const std::string& name)
    {
        const std::string to = bench.folder("songs") + name;
        std::filesystem::create_directories(bench.folder("songs"));
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    std::string writeText(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(bench.folder("songs"));
        const std::string path = bench.folder("songs") + name;
        std::ofstream(path) << text;
        return path;
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string settings()
    {
        std::string path;
        Qx::System::GetPreferencesPath(path, "Analysis.ini");
        return readFile(path);
    }

    // The window's frame as it shows: its page drawn into a fresh context of the frame's size.
    Qx::VSTDrawContext& drawWindow()
    {
        Qx::IFrame* frame = importer().getWindow()->frame();
        const Qx::Rect r = frame->getSize();
        picture = std::make_unique<Qx::VSTDrawContext>();
        picture->create(r.width(), r.height(), Qx::ColourRGB(0xFF00FFFF));
        frame->draw(picture.get(), nullptr);
        return *picture;
    }
    uint32_t pixel(int x, int y) const { return (picture->getPixel(x, y).value & 0xFFFFFF) << 8 | 0xFF; }
    bool save(const std::string& name) { return picture && writePng(*picture, name); }

    PanelBench bench;
    std::unique_ptr<Qx::VSTDrawContext> picture;
};

} // namespace QxTest
