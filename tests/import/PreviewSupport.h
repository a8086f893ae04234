#pragma once
// The preview views over a song of the test's own: an engine and editor for the grid's
// settings, an analysis record the views edit, pixel helpers and the pingus-data module that
// the pictures also show.
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "import/ITImport.h"
#include "model/PelornModule.h"
#include "platform/cocoa/Input.h"
#include "score/AnalysisView.h"
#include "tests/import/ImportSupport.h"
#include "platform/cocoa/Menu.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace QxTest {

// A pixel word of the kit as 0xRRGGBBAA with full alpha.
inline Qx::ColourRGB colourOf(Qx::ColourRGB pixel)
{
    const std::uint32_t v = pixel.value;
    return Qx::ColourRGB(((v >> 16 & 0xFF) << 24) | ((v >> 8 & 0xFF) << 16) | ((v & 0xFF) << 8) | 0xFF);
}

// The module of pingus-data that the pictures show; false when the package is missing.
inline bool loadPingus(Qx::PelornModule& song, const char* name = "pingus-1.it")
{
    std::ifstream in(std::string("/usr/share/games/pingus/data/music/") + name, std::ios::binary);
    if (!in) return false;
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return Qx::ImpulseTracker::load(file, song) == 2;
}

// A note with an instrument (0: none) in a pattern's cell.
inline Qx::PelornRow& put(Qx::PelornPattern& p, int channel, int row, int pitch, int instrument = 0)
{
    Qx::PelornRow& cell = p.tracks[channel].cells[row];
    cell.pitch = std::int16_t(pitch);
    cell.instrument.number = std::uint16_t(instrument);
    return cell;
}

class PreviewTest : public ::testing::Test
{
protected:
    PreviewTest()
    {
        Qx::Theme::setPaper(false);
        Platform::Cocoa::resetInputState();
        editor.engine = engine.get();
        engine->gridFontSize = 12;
        song->clear(120.0, 6.0, 4);
        analysis.current = &record;
        editor.mainFrame = &main;
        main.create(&host, &editor);
        analysis.frame = main.root();
        Platform::Cocoa::clearShownMenus();
    }
    ~PreviewTest() override
    {
        Platform::Cocoa::setMenuResponder(nullptr);
        Platform::Cocoa::clearShownMenus();
        Platform::Cocoa::resetInputState();
    }
    // Runs the action with every menu answered by the path; what it printed.
    static std::string answering(Platform::Cocoa::MenuPath path, const std::function<void()>& action)
    {
        Platform::Cocoa::setMenuResponder([path](const Platform::Cocoa::Menu&) { return path; });
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    std::unique_ptr<Qx::PelornModule> song = newSong();
    Analysis::Song record;
    Qx::AnalysisView analysis;
    EditorView host{{10, 20, 800, 600}};
    Qx::VSTMainFrame main;
};

} // namespace QxTest
