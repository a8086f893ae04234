#pragma once
// The sample editor page: one sample of the song with its file name, speed, loops, volumes,
// panning and vibrato, a waveform preview that zooms around a loop point by the text cursor, a
// toolbar of sample operations (load, save, clipboard, clear, crossfade, optimise), a normalise
// prompt and a library mode in which a file box picks the sample file to load.
//
// Every key and mouse event edits a working copy of the song's sample record; the copy is
// prepared outside the song lock and swapped in under it, so the render thread never waits for
// a copy of sound data. Main thread only.
#include "instruments/PelornSample.h"
#include "ui/Button.h"
#include "ui/FileBox.h"
#include "ui/PelornUI.h"
#include "ui/TextEdit.h"
#include "ui/Treeview.h"

#include <string>

namespace Qx {

class PelornEditor;
class PelornModule;

// Swaps a prepared record into the song's sample slot under the song lock (timeout in ms): the
// slot's index stays, and the record it held comes back in `replaced`, so that its sound data
// are freed by the caller after the lock is released. False, and nothing changed, when the lock
// is not had or the slot does not exist.
bool commitSample(PelornModule& song, int slot, PelornSample&& prepared, uint32_t timeout,
                  PelornSample& replaced);

// A file taken out of an archive for loading, removed however the load ends.
struct ExtractedFile
{
    std::string path;
    ~ExtractedFile();
};

// The normalise prompt's Yes/No pair, which answers -2 until one of them is chosen.
class PromptButtons : public PelornButtonGroup
{
public:
    using PelornButtonGroup::PelornButtonGroup;
    // Nothing chosen, the cursor on the first button.
    void open();
    // The prompt's face, drawn under the buttons.
    void setFace(const IBitmapPtr& face);
};

class PelornSampleListUI : public PelornUI
{
public:
    static constexpr int kSamples = 2000;
    static constexpr int kRows = 50;
    static constexpr int kPreviewWidth = 425;
    static constexpr int kPreviewHeight = 205;
    // The preview area and the frames on each side of a loop point per unit of zoom.
    static constexpr Rect kPreviewArea{10, 30, 435, 235};
    static constexpr int kZoomFrames = 103;

    PelornSampleListUI(const Rect& rect, int id, PelornEditor* editor);
    ~PelornSampleListUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    bool isDirty() const override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int flags) override;
    using PelornUI::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override;
    bool setCurrentInstrument(int instrument) override;

    using PelornUI::setCurrentSample;
    // s clamped to 1..2000; unless editorOnly the panel shows it.
    void setCurrentSample(int s, bool editorOnly);
    // Runs toolbar button 0..7 on s; true only when Optimise cleared the song's unused samples
    // (the caller then keeps its copy to itself).
    bool toolbar(int button, PelornSample& s);
    // Renders the preview of the current sample: whole (zoom 0) or around the loop's points.
    void buildPreview(IDrawContext* ctx, const Loop* loop, int zoom);
    // A sample file, a sample of a song or instrument the file box opened ("path::12"), or an
    // entry of a ZIP archive ("path::kick.wav"), into s.
    void loadSample(const char* path, PelornSample& s);
    // The current sample through the save dialog, as sample archive, WAV or FLAC.
    void saveSample();

    // The normalise step on a working copy, with its two status texts.
    static void normalise(PelornSample& s);
    // The zoom the text cursor of a loop-point box chooses: 10^(digits - cursor - 2), at least 1.
    static int zoomFor(int digits, int cursor);
    // The name a ZIP entry is extracted under beside the archive: a new file of its own, the
    // entry's extension (letters and digits only) kept; empty when none can be made.
    static std::string extractionName(const std::string& container, const std::string& entry);

    static int oldSample;

    int currentSample = 0;
    PelornFileBox* fileBox = nullptr;
    int firstRow = 0;
    Control* controls[16] = {};
    Control* libraryControls[2] = {};
    int mode = 0;
    PelornSample clipboard;
    TextBox* filename = nullptr;
    TextBox* speed = nullptr;
    TextBox* loopBegin = nullptr;
    TextBox* loopEnd = nullptr;
    TextBox* sustainBegin = nullptr;
    TextBox* sustainEnd = nullptr;
    TextBox* quality = nullptr;
    TextBox* length = nullptr;
    DropList* loopType = nullptr;
    DropList* sustainType = nullptr;
    ButtonGroup* vibratoType = nullptr;
    ButtonGroup toolbarButtons;
    Slider* globalVolume = nullptr;
    Slider* defaultVolume = nullptr;
    Slider* defaultPan = nullptr;
    Slider* vibratoSpeed = nullptr;
    Slider* vibratoDepth = nullptr;
    Slider* vibratoRate = nullptr;
    PromptButtons* promptButtons = nullptr;
    PelornDialog prompt;
    IBitmapPtr loopHandle;
    IBitmapPtr sustainHandle;
    IBitmapPtr normalisePrompt;
    IBitmapPtr libraryBackground;
    IBitmapPtr preview;

private:
    void layout();
    // The toolbar button pressed since the last drawing; -1 none.
    int toolbarPressed = -1;
    // firstRow keeps sample number s within the window of 50 rows.
    void showRow(int s);
    // The song's sample at currentSample; null without a song.
    PelornSample* current() const;
    // The copy back into the song under the lock; dropped silently when the lock is not had.
    void writeBack(PelornSample& copy);
    // The end of a key event: loop limits, write-back, the sample shown again.
    void finishKey(PelornSample& copy);
    // A control's result into the copy's field by focus index; wrong kinds change nothing.
    static void store(int index, const Value& v, PelornSample& copy);
    // What a library-mode file box result does with the copy.
    void libraryResult(const Value& v, PelornSample& copy);
    void openNormalisePrompt();
    void closePrompt();
    // The key release and audition paths of the keyboard.
    void release(const PelornKeyCode& key);
    bool audition(const PelornKeyCode& key);
    void drawPreviewArea(IDrawContext* ctx, const PelornSample& s);
    void emptySample(PelornSample& s);
    // The redraw that lets a status text show before a long step.
    void redrawNow();
};

} // namespace Qx
