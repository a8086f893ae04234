#pragma once
// An engine with the editor open on an editor view, as the benchmarks of the editor's pages
// need it: the preferences in a folder of their own (removed at the end), the page panels and
// the pattern page registered, the dark theme, 44100 Hz.
#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/foundation/Foundation.h"
#include "ui/EditorView.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace QxBench {

class BenchPlugin : public Qx::IPlugin
{
public:
    Qx::Pelorn* getEngine() override { return engine; }
    Qx::Pelorn* engine = nullptr;
};

struct EditorBench
{
    explicit EditorBench(const std::string& name) : EditorBench(name, 1024, 768, {}) {}
    // The editor on a view of width x height; prepare runs on the engine (a song loaded, a
    // clock set) before the editor is made.
    EditorBench(const std::string& name, int width, int height,
                const std::function<void(Qx::Pelorn&)>& prepare)
        : host{{0, 0, double(width), double(height)}}
    {
        folder =
            std::filesystem::temp_directory_path() / ("qx-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Platform::Foundation::setUserDataRoot(folder.string());
        Qx::registerPagePanels();
        Qx::registerPatternPage();
        Qx::Theme::setPaper(false);
        engine->sampleRate = 44100.0f;
        if (prepare) prepare(*engine);
        plugin.engine = engine.get();
        editor = std::make_unique<Qx::PelornEditor>(&plugin);
        editor->open(&host);
        editor->initEditor(&host);
    }
    ~EditorBench()
    {
        editor.reset();
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    EditorBench(const EditorBench&) = delete;
    EditorBench& operator=(const EditorBench&) = delete;

    std::filesystem::path folder;
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    BenchPlugin plugin;
    EditorView host;
    std::unique_ptr<Qx::PelornEditor> editor;
};

} // namespace QxBench
