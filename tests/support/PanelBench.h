#pragma once
// The panel bench: an editor page as a panel's owner has it, for the panels' tests. A real engine
// on the in-process MIDI backend, bound to the program's shared object; a real editor over it
// whose main frame stands on an offscreen editor view with the pattern editor page built; user
// folders in a temporary folder; the test run loop; scripted answers for alerts, file panels and
// menus that record what was asked; a reader of the log and status line; key and mouse
// builders; a small song-fixture builder; pixel probes and PNG pictures of what was drawn.
//
// A panel is built as an owner builds it:
//     Panel panel({0, 0, 700, 480}, 0, &bench.editor());
//     panel.setVisible(true);
//     auto& picture = bench.draw(panel);
#include "base/IPlugin.h"
#include "base/PelornCommandScheme.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "import/Importer.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/clock/Clock.h"
#include "platform/cocoa/Alert.h"
#include "platform/cocoa/FileSelector.h"
#include "platform/cocoa/Menu.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/support/AlertAnswers.h"
#include "tests/support/Drawing.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRunLoop.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QxTest {

// Mouse flags as handlers take them.
namespace MouseFlags {
constexpr int kLeft = 1;
constexpr int kDown = 0x100;
constexpr int kUp = 0x200;
constexpr int kDouble = 128;
// A left press and a left button held while moving.
constexpr int kPress = kLeft | kDown;
constexpr int kHeld = kLeft;
} // namespace MouseFlags

class BenchPlugin : public Qx::IPlugin
{
public:
    Qx::Pelorn* getEngine() override { return engine; }
    void setEditor(Qx::PelornEditor* e) override { editor = e; }
    bool isHostProduct(const char* name) const override { return std::strcmp(name, "Test Host") == 0; }
    char* getOpenRequest() override { return request; }
    bool* host(Qx::IHost::Command, int, float) override { return nullptr; }

    Qx::Pelorn* engine = nullptr;
    Qx::PelornEditor* editor = nullptr;
    char request[Qx::IPlugin::kOpenRequestSize] = {};
};

// A shown alert as the bench recorded it.
struct AskedAlert
{
    std::string text;  // the details
    std::string title; // the message
    std::vector<std::string> buttons;
};

// The log as the panels post to it: the status line with its value and the messages, newest
// first.
struct LogView
{
    std::string status;
    float value = 0.0f;
    std::vector<std::string> messages;

    bool logged(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m == text) return true;
        return false;
    }
};

class PanelBench
{
public:
    PanelBench()
    {
        Qx::registerPagePanels();
        Qx::registerPatternPage();
        Qx::registerImporter();
        useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        Platform::MIDI::setBackend(&midi);
        Platform::Cocoa::clearShownAlerts();
        Platform::Cocoa::clearShownFilePanels();
        Platform::Cocoa::clearShownMenus();
        Platform::Cocoa::setAlertResponder(
            [this](const Platform::Cocoa::Alert& a) { return QxTest::answerByTitle(alertAnswers, a); });
        Platform::Cocoa::setFilePanelResponder([this](const Platform::Cocoa::FilePanel& p) {
            filePanels.push_back(p);
            std::vector<std::string> out;
            if (!panelAnswers.empty()) {
                if (!panelAnswers.front().empty()) out.push_back(panelAnswers.front());
                panelAnswers.pop_front();
            }
            return out;
        });
        Platform::Cocoa::setMenuResponder([this](const Platform::Cocoa::Menu&) {
            Platform::Cocoa::MenuPath out;
            if (!menuAnswers.empty()) {
                out = menuAnswers.front();
                menuAnswers.pop_front();
            }
            return out;
        });
        Qx::editorPosition = Qx::Rect{};
        engine = std::make_unique<Qx::Pelorn>();
        engine->sampleRate = 44100.0f;
        plugin.engine = engine.get();
        shell = std::make_unique<Qx::PelornEditor>(&plugin);
        shell->open(&view);
        shell->initEditor(&view);
        if (shell->splash) shell->splash->setVisible(false);
        for (const char* sub : {"samples", "instruments", "projects"})
            std::filesystem::create_directories(folder(sub));
        setFolder(shell->sampleFolder, folder("samples"));
        setFolder(shell->instrumentFolder, folder("instruments"));
        setFolder(shell->projectFolder, folder("projects"));
        Qx::_global->log.setReaderThread();
    }
    ~PanelBench()
    {
        shell.reset();
        engine.reset();
        Platform::Cocoa::setAlertResponder(nullptr);
        Platform::Cocoa::setFilePanelResponder(nullptr);
        Platform::Cocoa::setMenuResponder(nullptr);
        Platform::MIDI::setBackend(nullptr);
        Qx::Control::focus = nullptr;
    }
    PanelBench(const PanelBench&) = delete;
    PanelBench& operator=(const PanelBench&) = delete;

    Qx::PelornEditor& editor() { return *shell; }
    Qx::Pelorn& pelorn() { return *engine; }
    Qx::PelornModule& song() { return engine->song; }
    // A user folder below the bench's temporary folder, with a trailing "/".
    std::string folder(const std::string& name) const { return dir.path() + "/" + name + "/"; }

    // ---- scripted answers -----------------------------------------------------------------------

    // The next alerts press these buttons, by title; an alert beyond them presses its first.
    void answer(std::initializer_list<const char*> titles)
    {
        alertAnswers.assign(titles.begin(), titles.end());
    }
    // The next file panels choose these paths; an empty one, or none left, cancels.
    void choose(std::initializer_list<std::string> paths) { panelAnswers.assign(paths.begin(), paths.end()); }
    // The next pop-up menus choose these item paths; none left closes without a choice.
    void pick(std::initializer_list<Platform::Cocoa::MenuPath> paths)
    {
        menuAnswers.assign(paths.begin(), paths.end());
    }

    std::vector<AskedAlert> alerts() const
    {
        std::vector<AskedAlert> out;
        for (const Platform::Cocoa::Alert& a : Platform::Cocoa::shownAlerts())
            out.push_back({a.informativeText, a.messageText, a.buttons});
        return out;
    }
    std::vector<Platform::Cocoa::FilePanel> filePanels;

    // ---- the log --------------------------------------------------------------------------------

    LogView log() const
    {
        LogView out;
        Qx::Log& l = Qx::_global->log;
        out.status = l.getStatus();
        out.value = l.getValue();
        for (int k = 0; k < l.getCount(); ++k)
            out.messages.push_back(l.getNewest(k));
        return out;
    }
    // Empties the ring and the status line, so that a test sees only what follows.
    void clearLog()
    {
        Qx::Log& l = Qx::_global->log;
        l.getStatus();
        l.first = l.next = l.count = 0;
        l.status[0] = 0;
        l.value = -1.0f;
    }

    // ---- keys -----------------------------------------------------------------------------------

    static Qx::PelornKeyCode key(const char* text, int repeat = 0)
    {
        Qx::PelornKeyCode k = Qx::PelornKeyCode::fromString(text);
        k.repeat = int16_t(repeat);
        return k;
    }
    static Qx::PelornKeyCode virtualKey(int virt, uint8_t modifier = 0, int repeat = 0)
    {
        Qx::PelornKeyCode k;
        k.virt = uint8_t(virt);
        k.modifier = modifier;
        k.repeat = int16_t(repeat);
        return k;
    }
    static Qx::PelornKeyCode typed(char c)
    {
        Qx::PelornKeyCode k;
        k.character = uint8_t(c);
        k.typed = uint8_t(c);
        return k;
    }
    static Qx::PelornKeyCode released(Qx::PelornKeyCode k)
    {
        k.release = 1;
        return k;
    }
    // Binds a key to a command under a context of the live scheme, making the command's node when
    // the tables have none (as for commands without a table entry).
    static void bind(const char* context, Qx::PELORN_COMMAND id, const char* name, const char* keyText)
    {
        Qx::PelornCommand* node = Qx::_commands.getChild(context);
        if (!node) {
            static std::deque<std::string> names;
            names.push_back(context);
            const Qx::PelornCommandInfo info{1000, names.back().c_str(), names.back().c_str(), "", 0};
            Qx::_commands.addChildren(&info, 1);
            node = Qx::_commands.getChild(context);
        }
        Qx::PelornCommand* command = node->getChild(name);
        if (!command) {
            static std::deque<std::string> names;
            names.push_back(name);
            const Qx::PelornCommandInfo info{int32_t(id), names.back().c_str(), names.back().c_str(), "", 0};
            node->addChildren(&info, 1);
            command = node->getChild(name);
        }
        command->addKey(Qx::PelornKeyCode::fromString(keyText));
    }

    // ---- the song -------------------------------------------------------------------------------

    // Sample `number` (1-based) from a generator of its float values (channel, frame); the
    // stored preview is built.
    Qx::PelornSample& makeSample(int number, int channels, int bits, int rate, int frames,
                                 const std::function<float(int, int)>& value, const char* name = "sample")
    {
        Qx::PelornSample& s = song().instruments.samples()[number - 1];
        s.reset();
        s.data.create(channels, bits, rate, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                s.data.data.data[c][i] = value(c, i);
        s.data.filename = name;
        s.setName(name);
        s.data.rebuildPreview();
        return s;
    }
    // A sine of the peak at a period of 64 frames.
    static std::function<float(int, int)> sine(float peak)
    {
        return [peak](int c, int i) { return peak * std::sin(float(i + 16 * c) * 6.2831853f / 64.0f); };
    }
    // Instrument `number` (1-based) playing one sample on every key.
    Qx::PelornInstrument& makeInstrument(int number, const char* name, int sample)
    {
        Qx::PelornInstrument& in = song().instruments[number - 1];
        in.setName(name);
        const char label[3] = {char('0' + number / 10 % 10), char('0' + number % 10), 0};
        std::memcpy(in.label, label, std::min(sizeof label, sizeof in.label));
        in.keyMap.reset(sample);
        return in;
    }
    // A note of an instrument in a pattern's cell.
    void useInstrument(int pattern, int channel, int row, int instrument)
    {
        Qx::PelornSubrow& cell = song().patterns[pattern].tracks[channel].cells[row];
        cell.pitch = 60;
        cell.instrument.number = int16_t(instrument);
    }
    void labelPattern(int pattern, const char* label) { song().patterns[pattern].label = label; }

    // ---- drawing --------------------------------------------------------------------------------

    // Draws the view into a fresh context of its size (white, so that undrawn pixels show).
    Qx::VSTDrawContext& draw(Qx::View& v, uint32_t background = 0xFFFFFFFF)
    {
        const Qx::Rect& r = v.getSize();
        picture = std::make_unique<Qx::VSTDrawContext>();
        picture->create(r.right, r.bottom, Qx::ColourRGB(background));
        v.draw(picture.get());
        return *picture;
    }
    // The last picture, to draw more over it.
    Qx::VSTDrawContext* lastPicture() { return picture.get(); }
    // The last picture's pixel as 0xRRGGBBAA with alpha 0xFF.
    uint32_t pixel(int x, int y) const { return (picture->getPixel(x, y).value & 0xFFFFFF) << 8 | 0xFF; }
    static uint32_t pixel(Qx::IDrawContext& ctx, int x, int y)
    {
        return (ctx.getPixel(x, y).value & 0xFFFFFF) << 8 | 0xFF;
    }
    // Writes the last picture as <name>.png into the test output folder.
    bool save(const std::string& name) { return picture && writePng(*picture, name); }

private:
    static void setFolder(char* out, const std::string& path)
    {
        std::snprintf(out, Qx::PelornEditor::kFolderSize, "%s", path.c_str());
    }

    KeptControlMetrics keptMetrics;
    TempDir dir;
    TestRunLoop loop;
    Platform::MIDI::RecordingBackend midi;
    std::unique_ptr<Qx::Pelorn> engine;
    BenchPlugin plugin;
    EditorView view{{0, 0, 1024, 768}};
    std::unique_ptr<Qx::PelornEditor> shell;
    std::unique_ptr<Qx::VSTDrawContext> picture;
    std::deque<std::string> alertAnswers;
    std::deque<std::string> panelAnswers;
    std::deque<Platform::Cocoa::MenuPath> menuAnswers;
};

} // namespace QxTest
