#pragma once
// An editor over an engine and a plug-in of the tests' own, with its page built on an offscreen
// editor view inside a temporary user folder; scripted alerts and file panels.
#include "base/IPlugin.h"
#include "base/System.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "import/Importer.h"
#include "instruments/PelornInstrument.h"
#include "model/Undo.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/Alert.h"
#include "platform/cocoa/DocumentController.h"
#include "platform/cocoa/FileSelector.h"
#include "tests/support/AlertAnswers.h"
#include "tests/support/Drawing.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/TempDir.h"
#include "tests/support/WatchedEditor.h"
#include "ui/EditorView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QxTest {

class TestPlugin : public Qx::IPlugin
{
public:
    Qx::Pelorn* getEngine() override { return engine; }
    void setEditor(Qx::PelornEditor* e) override { editor = e; }
    bool isHostProduct(const char* name) const override { return product == name; }
    char* getOpenRequest() override { return request; }
    bool* host(Qx::IHost::Command command, int, float) override
    {
        hostCommands.push_back(int(command));
        return nullptr;
    }
    Qx::Time* getHostTime() override { return hostTime; }
    bool requestTransport(TransportRequest request, double quarters) override
    {
        return transport && transport(request, quarters);
    }

    Qx::Pelorn* engine = nullptr;
    Qx::PelornEditor* editor = nullptr;
    std::string product = "Test Host";
    char request[Qx::IPlugin::kOpenRequestSize] = {};
    std::vector<int> hostCommands;
    // A host's transport, when the test gives one.
    Qx::Time* hostTime = nullptr;
    std::function<bool(TransportRequest, double)> transport;
};

// Runs a shell command; its standard output.
inline std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

class Shell : public ::testing::Test
{
protected:
    Shell()
    {
        Qx::registerPagePanels();
        Qx::registerPatternPage();
        Qx::registerImporter();
        QxTest::useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        Platform::Cocoa::clearShownAlerts();
        Platform::Cocoa::clearShownFilePanels();
        Platform::Cocoa::setAlertResponder(
            [this](const Platform::Cocoa::Alert& a) { return QxTest::answerByTitle(alertAnswers, a); });
        Platform::Cocoa::setFilePanelResponder([this](const Platform::Cocoa::FilePanel&) {
            std::vector<std::string> out;
            if (!panelAnswers.empty()) {
                if (!panelAnswers.front().empty()) out.push_back(panelAnswers.front());
                panelAnswers.pop_front();
            }
            return out;
        });
        Qx::editorPosition = Qx::Rect{};
        engine->sampleRate = 44100.0f;
        // One instrument in the song, and one in the library: the library loader has nothing
        // to do.
        const auto piano = [](Qx::PelornInstrument& in) {
            in.setName("Piano");
            std::memcpy(in.label, "Pn", 3);
        };
        engine->song.instruments.edit(0, piano);
        engine->library.edit(0, [&](Qx::PelornInstrument& in) {
            piano(in);
            in.category = "Keyboard";
        });
        plugin.engine = engine.get();
    }
    ~Shell() override
    {
        editor.reset();
        Platform::Cocoa::setAlertResponder(nullptr);
        Platform::Cocoa::setFilePanelResponder(nullptr);
        if (Qx::_global) Qx::_global->concert = false;
        Qx::PelornEditor::clock = saved;
    }

    // The editor built as the host view builds it.
    Qx::PelornEditor& make()
    {
        editor = std::make_unique<QxTest::WatchedEditor>(&plugin);
        editor->open(&host);
        editor->initEditor(&host);
        // The splash would take the first key and hide the page.
        if (editor->splash) editor->splash->setVisible(false);
        return *editor;
    }
    Qx::PelornPatternEditorUI& page()
    {
        return *static_cast<Qx::PelornPatternEditorUI*>(editor->patternEditor);
    }
    class Qx::Undo& history() { return *editor->patternEditor->undoHistory(); }
    std::string status() const { return Qx::_global->log.getStatus(); }
    std::string newest() const { return Qx::_global->log.getNewest(0); }
    std::string prefs(const char* name) const
    {
        std::string path;
        Qx::System::GetPreferencesPath(path, name);
        return path;
    }
    // The answers the next alerts get, by button title; an alert beyond them presses its first.
    void answer(std::initializer_list<const char*> titles)
    {
        alertAnswers.assign(titles.begin(), titles.end());
    }
    const std::vector<Platform::Cocoa::Alert>& alerts() const { return Platform::Cocoa::shownAlerts(); }
    const std::vector<Platform::Cocoa::FilePanel>& panels() const
    {
        return Platform::Cocoa::shownFilePanels();
    }
    // Two snapshots, the newest an edit: the song counts as unsaved.
    void edit()
    {
        history().add(&engine->song.patterns[0], "Miscellaneous Edit(s)");
        history().add(&engine->song.patterns[0], "Miscellaneous Edit(s)");
    }

    KeptControlMetrics keptMetrics;
    TempDir dir;
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    TestPlugin plugin;
    EditorView host{{0, 0, 1024, 768}};
    std::unique_ptr<QxTest::WatchedEditor> editor;
    std::deque<std::string> alertAnswers;
    // The paths the next file panels answer; an empty one cancels.
    std::deque<std::string> panelAnswers;
    const Qx::PelornEditor::Clock saved = Qx::PelornEditor::clock;
};

} // namespace QxTest
