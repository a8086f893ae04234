#pragma once
// The import window: the browser of modules, MIDI files and instruments that the File menu's
// "Import..." shows above the editor. This form keeps its visibility and its 40 ms run-loop
// timer; the window itself comes with the import browser. Main thread only.
#include "editor/PelornEditor.h"
#include "ui/Timer.h"

namespace Qx {

class Importer : public IImporter
{
public:
    static constexpr uint32_t kTimerMilliseconds = 40;

    explicit Importer(PelornEditor* editor) : editor(editor), ticker(*this) {}

    // Visible: marks the window open and starts (or restarts) the timer at 40 ms.
    void show(bool visible) override;
    bool isOpen() const override { return open; }
    bool isTimerRunning() const { return ticker.isRunning(); }
    uint32_t timerInterval() const { return ticker.interval(); }

    PelornEditor* editor;
    bool visible = false;
    bool open = false;

private:
    class Ticker : public Timer
    {
    public:
        explicit Ticker(Importer& owner) : owner(owner) {}
        void timer() override {}
        Importer& owner;
    } ticker;
};

// Registers the importer's maker with the editor shell.
void registerImporter();

} // namespace Qx
