#pragma once
// The import window: a second top-level window over a song of its own, separate from the song
// the engine plays and the editor edits. A dropped or opened module, MIDI file or project is
// loaded into that song and shown on the song preview page, played through the engine's
// context 0 along a timeline of the window's own, and a selected block of it is copied into the
// editor's clipboard. The folder of the last file is kept in "Analysis.ini". Main thread only.
#include "editor/PelornEditor.h"
#include "engine/PelornContext.h"
#include "engine/PelornPlaylist.h"
#include "model/PelornModule.h"
#include "score/Analysis.h"
#include "ui/IFrame.h"
#include "ui/Timer.h"

#include <cstdint>
#include <memory>

namespace Qx {

class IWindow;
class PelornClipboard;
class PelornViewerUI;
struct PelornKeyCode;
struct Pitch;

class Importer : public IImporter, public Timer, public IDragTarget
{
public:
    static constexpr uint32_t kTimerMilliseconds = 40;
    static constexpr int kFolderSize = 1024;
    // The window's content rectangle and title.
    static constexpr Rect kWindowRect{100, 100, 740, 580};
    static constexpr const char* kTitle = "Import music data...";
    // How long play waits for the engine's song lock.
    static constexpr uint32_t kPlayLockTimeout = 1000;
    // The audition channel: the engine's 65th, outside the song's 64.
    static constexpr int kAuditionChannel = 64;

    // The most recently built importer; null once it is gone.
    static Importer* _importer;

    explicit Importer(PelornEditor* editor);
    ~Importer() override;
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // Shows (true) or hides the window, above the editor's window, and starts (restarting at
    // 40 ms) or stops the timer.
    void show(bool on) override;
    bool isOpen() const override { return open; }
    bool isTimerRunning() const { return isRunning(); }
    uint32_t timerInterval() const { return interval(); }

    // The 40 ms tick: redraws the window when the page has changed or the preview plays.
    void timer() override;
    // Loads the dropped file, refreshes the page and lists its folder, back at the song's start.
    void onDropFile(const char* path) override;
    // Loads a MIDI file, module or project into the window's song (any other file is not
    // loaded); remembers its folder, writes "Analysis.ini" and rebuilds the preview timeline.
    void load(const char* path);
    // The open dialog "Load Song..."; a cancel shows "Loading... cancelled.".
    void load();
    // The page's selected block into the editor's clipboard.
    void copy();
    // Auditions instrument `instrument` (0-based) of the window's song without its volume
    // envelope on the audition channel.
    void playNote(int instrument, Pitch pitch);
    // Plays the window's song from an order position and row along the window's timeline;
    // false when the engine's song lock was not had in time or the song cannot play there.
    bool play(int order, int row);
    // Stops at once and gives context 0 back to the engine's song and timeline.
    void stop();
    Value keyboard(PelornKeyCode key);
    void redraw();
    void savePreferences();
    void loadPreferences();
    void save() {}

    // Context 0 of the engine plays the window's song.
    bool isPreviewing() const;
    Pelorn* engine() const { return editor ? editor->engine : nullptr; }
    IWindow* getWindow() const { return window.get(); }
    PelornViewerUI* getViewer() const { return viewer.get(); }
    // The editor's clipboard (that of the pattern editor page's grids); null without a page.
    PelornClipboard* editorClipboard() const;

    std::unique_ptr<IWindow> window;
    std::unique_ptr<PelornViewerUI> viewer;
    PelornEditor* editor;
    PelornModule song;
    // The preview's timeline: the engine's song timeline is never rebuilt from this song.
    PelornPlaylist timeline;
    // Builds the preview's timeline from the song (its song and timeline overrides).
    PelornPlayback playback;
    char lastFolder[kFolderSize] = {};
    char secondSetting[kFolderSize] = {};
    Analysis::Corpus corpus;
    bool shown = false;
    bool visible = false;
    bool open = false;

private:
    bool voicesUsed = false;
    // Clears the window's timeline and builds it from the song.
    void rebuildTimeline();
    // Ends every voice of the engine when any may have come from this song.
    void releaseVoices();
    // After a load through the drop or the dialog: page, cursor and window.
    void refreshAfterLoad();
};

// Registers the importer's maker with the editor shell.
void registerImporter();

// The folder a path remembers: the part up to its last '/' when that part is at least three
// characters long, else the whole path; cut to size - 1 characters.
void rememberedFolder(const char* path, char* out, int size);

// Groups channel records by polyphony: each leading channel keeps up to `count - c` voices and
// makes the following polyphony - 1 channels its slaves (polyphony 1, master c).
void groupByPolyphony(Channel* channels, int count);

} // namespace Qx
