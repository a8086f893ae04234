// The import window: its song, window, timer, loads, preview playback, auditions, the copy into
// the editor's clipboard and the settings file.
#include "import/Importer.h"

#include "base/System.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "import/PelornViewerUI.h"
#include "import/PatternView.h"
#include "instruments/PelornInstrument.h"
#include "model/FileKind.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/IOverlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace Qx {

Importer* Importer::_importer = nullptr;

namespace {

constexpr const char* kSettingsFile = "Analysis.ini";

// The dot is looked for only after the last slash, so a folder named "songs.mid" does not make the
// files in it count as MIDI. Letter case is ignored.
bool isMidiFile(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    return dot && (strcasecmp(dot, ".mid") == 0 || strcasecmp(dot, ".smf") == 0);
}

Global* shared()
{
    return _global;
}

// Copies at most size - 1 characters and terminates.
void copyText(char* out, int size, const char* text, size_t length)
{
    // `size` must be at least 1, because 0 would wrap to a huge limit. The copy uses memcpy, so
    // `text` must not overlap `out`.
    const size_t n = std::min(length, size_t(size - 1));
    std::memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

void rememberedFolder(const char* path, char* out, int size)
{
    const char* slash = std::strrchr(path, '/');
    // The slash itself is counted: "/a/x.it" gives 3 and keeps "/a/", while "/x.it" gives 1, which
    // is under three, so the whole path is kept.
    const size_t folder = slash ? size_t(slash - path) + 1 : 0;
    copyText(out, size, path, folder >= 3 ? folder : std::strlen(path));
}

// Walks from leader to leader, skipping the slaves it has just set, so running it again over the
// result changes nothing. With polyphony 4 on channel 0, channels 1 to 3 get master 0 and the walk
// goes on at channel 4. A polyphony of 1 or less makes the channel its own master and moves on by
// one.
void groupByPolyphony(Channel* channels, int count)
{
    int c = 0;
    while (c < count) {
        Channel& lead = channels[c];
        lead.index = c;
        lead.master = c;
        // Keeps the group inside the array: with 64 channels, a polyphony of 4 on channel 62
        // becomes 2.
        if (c + lead.polyphony > count) lead.polyphony = count - c;
        const int n = lead.polyphony;
        if (n >= 2) {
            for (int k = c + 1; k < c + n; ++k) {
                channels[k].polyphony = 1;
                channels[k].master = c;
                channels[k].index = k;
            }
            c += n;
        } else {
            ++c;
        }
    }
}

Importer::Importer(PelornEditor* e)
    : editor(e), song(nullptr), timeline(Pelorn::kSongSlots, 120.0, 6.0),
      playback(e ? e->engine : nullptr, 0, nullptr)
{
    playback.module = &song;
    _importer = this;
    viewer = std::make_unique<PelornViewerUI>(this, editor, &song, playback.timeline);
    window.reset(IWindow::create(kWindowRect, kTitle));
    if (window && window->frame()) {
        window->frame()->setView(viewer.get());
        window->frame()->setDragTarget(this);
        viewer->setFrame(window->frame());
    }
    viewer->setPattern(0);
    // The window's song takes over the `chain` of the engine's song; load() assigns it again after
    // each file it reads.
    if (Pelorn* pelorn = engine()) song.instruments.chain = pelorn->song.instruments.chain;
    rebuildTimeline();
    viewer->analyse(0);
    if (lastFolder[0]) {
        load(lastFolder);
        viewer->update(true);
    }
}

// The order matters. Context 0 is given back and the voices are ended while the song they use
// still exists. The frame then lets go of the page and the drop target before the window and page
// are destroyed.
Importer::~Importer()
{
    stop();
    releaseVoices();
    if (window && window->frame()) {
        window->frame()->setDragTarget(nullptr);
        window->frame()->setView(nullptr);
    }
    window.reset();
    viewer.reset();
    // A newer importer may have put itself here already, and its pointer must stay.
    if (_importer == this) _importer = nullptr;
}

// Starts from the song's own tempo and speed and sets the playback's timeline again, which load()
// nulls while the song is being replaced. Without an engine the timeline stays cleared.
void Importer::rebuildTimeline()
{
    timeline.clear(song.tempo, song.speed);
    playback.timeline = &timeline;
    if (Pelorn* pelorn = engine()) pelorn->prepareSong(false, &playback, false);
}

void Importer::show(bool on)
{
    shown = on;
    visible = on;
    if (window) window->show(on);
    if (!on) {
        Timer::stop();
        return;
    }
    // Hiding does not clear this flag, unlike `shown` and `visible`.
    open = true;
    // A timer already running at the right interval is left alone, so showing the window twice
    // does not restart it.
    if (!isRunning() || interval() != kTimerMilliseconds) start(kTimerMilliseconds);
}

void Importer::timer()
{
    if (!viewer || viewer->redrawSuppressed || !viewer->isDirty()) return;
    redraw();
}

void Importer::redraw()
{
    if (window && window->frame()) window->frame()->redraw();
}

void Importer::onDropFile(const char* path)
{
    if (!path) return;
    load(path);
    refreshAfterLoad();
    if (editor) editor->redraw();
}

void Importer::refreshAfterLoad()
{
    if (viewer) {
        viewer->update(true);
        viewer->resetCursor();
    }
    redraw();
}

void Importer::load(const char* path)
{
    if (!path) return;
    // Copied first: the path may be the remembered folder itself.
    const std::string file = path;
    // The old timeline describes the song about to be replaced, so it is detached until
    // rebuildTimeline() sets it again.
    playback.timeline = nullptr;
    const char* slash = std::strrchr(file.c_str(), '/');
    const char* base = slash ? slash + 1 : file.c_str();
    // A file of neither kind skips this block and leaves the song unchanged, but its folder is
    // still remembered and the steps after the block still run.
    if (isMidiFile(file.c_str()) || isModule(file.c_str()) != 0) {
        if (Pelorn* pelorn = engine()) {
            // No voice may sound from the song while it is replaced.
            stop();
            releaseVoices();
            pelorn->load(file.c_str(), &song);
            song.instruments.chain = pelorn->song.instruments.chain;
        }
        // The song keeps the reverb it was made with, so that the preview sounds as the song
        // will once copied and played.
        groupByPolyphony(song.channels, PelornModule::kChannels);
        // The file name with its extension becomes the title, cut to the size of the field.
        copyText(song.title, int(sizeof song.title), base, std::strlen(base));
        // The song's record in the window's corpus, so that its instruments can be annotated
        // on the instrument page; a fresh record changes neither pitches nor auditions.
        if (viewer) viewer->setCorpus(&corpus);
    }
    rememberedFolder(file.c_str(), lastFolder, kFolderSize);
    rebuildTimeline();
    if (Global* g = shared()) {
        for (int c = 0; c < PelornModule::kChannels; ++c) {
            // Each slave takes its leader's whole record; the clamp keeps a master outside the
            // song's channels from indexing past the array.
            const int master = std::clamp(song.channels[c].master, 0, PelornModule::kChannels - 1);
            g->channels[c] = song.channels[master];
            g->channels[c].index = c;
        }
        // The copies also brought the leader's polyphony to its slaves. With a leader 0 of
        // polyphony 3, channels 1 and 2 now hold 3 as well, and regrouping sets them back to 1
        // with master 0.
        groupByPolyphony(g->channels, Global::kChannels);
    }
    savePreferences();
}

void Importer::load()
{
    IFrame* frame = window ? window->frame() : nullptr;
    std::unique_ptr<VSTGUI::CNewFileSelector> selector(
        VSTGUI::CNewFileSelector::create(frame, VSTGUI::CNewFileSelector::kSelectFile));
    if (!selector) return;
    if (lastFolder[0]) selector->setInitialDirectory(lastFolder);
    selector->setDefaultExtension(VSTGUI::CFileExtension("Standard MIDI File", "mid", "audio/x-midi"));
    selector->addFileExtension(VSTGUI::CFileExtension("Quorvalen Project", "kv"));
    selector->addFileExtension(VSTGUI::CFileExtension("Palundo Project", "zip", "application/zip"));
    selector->setTitle("Load Song...");
    if (selector->runModal() && selector->getNumSelectedFiles() > 0 && selector->getSelectedFile(0)) {
        const std::string path = selector->getSelectedFile(0);
        char title[1200];
        // A very long path is cut to fit here, but only in the title; the load below gets the
        // whole path.
        std::snprintf(title, sizeof title, "Loading %s...", path.c_str());
        if (window) window->setTitle(title);
        load(path.c_str());
        refreshAfterLoad();
        if (window) window->setTitle(path.c_str());
    } else if (Global* g = shared()) {
        g->notify("Loading... cancelled.", Listener::Status, -1.0f);
    }
}

PelornClipboard* Importer::editorClipboard() const
{
    if (!editor || !editor->patternEditor) return nullptr;
    // The cast gives null when the editor's page is of another type, and copy() then does nothing.
    auto* page = dynamic_cast<PelornPatternEditorUI*>(editor->patternEditor);
    return page ? &page->grids.editInfo.clipboard : nullptr;
}

void Importer::copy()
{
    PelornClipboard* clipboard = editorClipboard();
    if (!viewer || !clipboard) return;
    viewer->copySelection(*clipboard);
    if (Global* g = shared()) g->notify("Selection copied to clipboard.", Listener::Message, 0.0f);
}

// Points context 0 at the window's song, so that the instrument is taken from there; it stays so
// until stop() gives it back. Notes with an instrument out of range are ignored.
void Importer::playNote(int instrument, Pitch pitch)
{
    Pelorn* pelorn = engine();
    if (!pelorn || instrument < 0 || instrument >= PelornModule::kInstruments) return;
    PelornPlayback* main = pelorn->playbacks.contexts[0];
    if (!main) return;
    main->module = &song;
    voicesUsed = true;
    static PelornSubrow cell;
    static bool made = false;
    if (!made) {
        cell.clear();
        made = true;
    }
    cell.pitch = pitch.value;
    // Cells count instruments from 1, so the 0-based instrument 4 is written as 5.
    cell.instrument.number = uint16_t(instrument + 1);
    PelornEnvelope& volume = song.instruments[instrument].envelopes[0];
    const uint8_t was = volume.enabled;
    // The envelope is switched off in the song itself, only for the length of the call, and its
    // former state is put back right after.
    volume.enabled = 0;
    pelorn->playNote(cell, kAuditionChannel);
    volume.enabled = was;
}

bool Importer::play(int order, int row)
{
    Pelorn* pelorn = engine();
    if (!pelorn) return false;
    PelornPlayback* main = pelorn->playbacks.contexts[0];
    // The lock is taken before anything is redirected, so a timeout leaves context 0 as it was.
    if (!main || !pelorn->song.tryFor(kPlayLockTimeout)) return false;
    main->module = &song;
    main->timeline = &timeline;
    voicesUsed = true;
    // Context 0 times its rows by the song it plays, so the engine's own song stays untouched.
    pelorn->updateFrames();
    // Even when this answers false, context 0 stays on the window's song until stop() is called.
    const bool started = pelorn->playSong(order, row);
    pelorn->song.unlock();
    return started;
}

void Importer::releaseVoices()
{
    Pelorn* pelorn = engine();
    // With no play or audition since the last release, no voice can come from this song, and the
    // engine's own sound is not cut off.
    if (!pelorn || !voicesUsed) return;
    // The voices hold the song's instruments and samples: none may outlive them.
    pelorn->song.lock(kLockForever);
    // From here every context is emptied, not just context 0. Unlike play(), this waits for the
    // lock without limit, since its callers go on to replace or destroy the song.
    pelorn->stopNow();
    for (PelornPlayback* context : pelorn->playbacks.contexts) {
        if (!context) continue;
        for (PelornNotesX& channel : context->notes) {
            channel.list.reset();
            channel.reset();
        }
    }
    pelorn->song.unlock();
    voicesUsed = false;
}

// Acts only when context 0 is on the window's song or timeline, so playback of the engine's own
// song goes on undisturbed.
void Importer::stop()
{
    Pelorn* pelorn = engine();
    if (!pelorn) return;
    PelornPlayback* main = pelorn->playbacks.contexts[0];
    if (main && main->module == &song) {
        pelorn->stopNow();
        main->module = nullptr;
        main->timeline = nullptr;
        // Comes after the overrides are cleared, so that the row timing follows the engine's song
        // again.
        pelorn->updateFrames();
    } else if (main && main->timeline == &timeline) {
        // The context already plays another song, so only the timeline is taken back and nothing
        // is stopped.
        main->timeline = nullptr;
    }
}

bool Importer::isPreviewing() const
{
    return viewer && viewer->isPlaying();
}

Value Importer::keyboard(PelornKeyCode key)
{
    return viewer ? viewer->keyboard(key) : Value::None;
}

// Writes two lines, the folder and the second setting, in the order loadPreferences() reads them.
// A missing path or a file that cannot be opened is passed over silently.
void Importer::savePreferences()
{
    std::string path;
    if (!System::GetPreferencesPath(path, kSettingsFile)) return;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%s\n%s", lastFolder, secondSetting);
    std::fclose(f);
}

// When the file cannot be opened both settings keep their values; a line missing from an existing
// file reads as empty.
void Importer::loadPreferences()
{
    std::string path;
    if (!System::GetPreferencesPath(path, kSettingsFile)) return;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return;
    // Each line whole, whatever its length; what does not fit is cut.
    auto readLine = [f](char* out) {
        std::string line;
        // An int, so that EOF stays distinct from a byte of 0xFF in a path.
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            line.push_back(char(c));
        copyText(out, kFolderSize, line.data(), line.size());
    };
    readLine(lastFolder);
    readLine(secondSetting);
    std::fclose(f);
}

// Only stores the maker, so calling it more than once just assigns the same one again; no importer
// is built until the editor calls it.
void registerImporter()
{
    importerMaker() = [](PelornEditor* editor) -> IImporter* { return new Importer(editor); };
}

} // namespace Qx

// Pulled into the bundle by name, so the editor finds its importer wherever it is built.
extern "C" void QxImporter()
{
    Qx::registerImporter();
}

namespace {
// The comma expression runs the registration during static initialisation and then yields true.
const bool registered = (Qx::registerImporter(), true);
}
