// Keys of the editor window: repeat counting, keyboard jamming, live mutes, the global
// commands and the page's turn.
#include "base/Desktop.h"
#include "base/IPlugin.h"
#include "base/Video.h"
#include "editor/EditorPage.h"
#include "editor/HelpTopics.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstruments.h"
#include "ui/EditorView.h"
#include "ui/PelornUI.h"
#include "ui/VSTMainFrame.h"

#include <cctype>
#include <cstring>

namespace Qx {

namespace {

// The key tests below rely on the order of these values: digits, arrows and function keys are
// checked as ranges and turned into indices by subtraction. Renumbering one key can therefore
// break a whole group.
enum Virtual : uint8_t
{
    kTab = 2,
    kReturn = 4,
    kEscape = 6,
    kEnd = 9,
    kHome = 10,
    kLeft = 11,
    kDown = 14,
    kPageUp = 15,
    kPageDown = 16,
    kEnter = 19,
    kNumPad0 = 24,
    kNumPad9 = 33,
    kNumPadMultiply = 34,
    kNumPadMinus = 37,
    kNumPadDivide = 39,
    kF1 = 40,
    kF2 = 41,
    kF4 = 43,
    kF8 = 47,
    kF11 = 50,
    kF12 = 51,
    kShift = 54,
    kEquals = 57,
    kCapsLock = 58,
    kLastVirtual = 59,
};

// The ids of the note entry commands form one unbroken run of 29, which noteOf maps to 0 to 28: id
// 95 is note 0 and id 107 is note 12, an octave higher.
constexpr int kFirstNote = 95;
constexpr int kLastNote = 123;
// Used for jamming when the pattern page, whose cursor would supply the channel, is not current.
constexpr int kJamChannel = 64;

// Runs on press and release alike before any key test, so both see the same codes. From here on
// the main Return key is met as kEnter.
void normalise(PelornKeyCode& key, bool down)
{
    if (down && key.typed == 13) key.typed = 10;
    if (key.virt > kLastVirtual) key.virt = 0;
    // An '=' key that brings its character is recognised by the character alone; without the
    // character it keeps its virtual code.
    if (key.virt == kEquals && key.character == '=') key.virt = 0;
    if (key.virt == kReturn) key.virt = kEnter;
}

// Keys that still reach the editor's commands and the page while jamming.
bool passesJamming(uint8_t v)
{
    // Anything not named here is used up by jamming, including Escape and plain characters, whose
    // virtual code is 0. Navigation and most function keys go on.
    switch (v) {
    case kTab:
    case kReturn:
    case kEnd:
    case kHome:
    case kPageUp:
    case kPageDown:
    case kEnter:
    case kF11:
    case kF12:
        return true;
    default:
        return (v >= kLeft && v <= kDown) || (v >= kNumPad0 && v <= kNumPad9) || (v >= kF2 && v <= kF8);
    }
}

} // namespace

// Looks the key up among the note entry bindings and turns the command id into a note number, or
// -1. The key is a copy, so the changes made for the lookup do not reach the caller.
int PelornEditor::noteOf(PelornKeyCode key) const
{
    // Digits on the number pad would otherwise be looked up by their character like those of the
    // main row.
    if (key.virt >= kNumPad0 && key.virt <= kNumPad9) return -1;
    // Jamming runs with Caps Lock on, so letters can arrive as capitals: 0x51 'Q' is looked up as
    // 0x71 'q'. Masking to one byte keeps the argument within the range tolower accepts, and the
    // higher bits are put back unchanged.
    key.character = uint32_t(std::tolower(int(key.character & 0xFF))) | (key.character & ~0xFFu);
    key.typed = 0;
    key.modifier &= uint8_t(~PelornKeyCode::Shift);
    const PelornCommand* c =
        PelornCommandScheme::match2_cmd("PatternEditor.Pattern.NoteEntry", key, key.release != 0);
    const int id = c ? c->info.id : 0;
    // No match gives id 0, which lies outside the run and so becomes -1, as does any other
    // command.
    return id >= kFirstNote && id <= kLastNote ? id - kFirstNote : -1;
}

int PelornEditor::jamChannel() const
{
    return currentPage == 1 && patternEditor ? patternEditor->cursor().channel : kJamChannel;
}

// The live record's instrument of the channel, else the current one.
int PelornEditor::jamInstrument(int channel) const
{
    Global* g = shared();
    // A missing shared record or a channel outside the table reads as 0, and 0 makes the next line
    // fall back to the editor's instrument.
    const int number = g && channel >= 0 && channel < Global::kChannels ? g->channels[channel].instrument : 0;
    return number ? number : instrument;
}

// Alt with F1 to F8 toggles channels 0 to 7: F4 is 43 - 40 = channel 3. The modifier must be Alt
// alone, so Alt with Shift is left for the commands.
bool PelornEditor::liveMute(const PelornKeyCode& key)
{
    if (key.modifier != PelornKeyCode::Alt || key.virt < kF1 || key.virt > kF8 || !engine) return false;
    const int channel = key.virt - kF1;
    Channel& record = engine->song.channels[channel];
    // Only the audible bit of the chosen channel changes; bit 1 stays the formulas' mark.
    record.state ^= 1;
    // The new bit is copied, not toggled, into the live records of the channel and of those that
    // name it as master. They end up equal whatever they were before, and their other bits stay.
    if (Global* g = shared())
        for (int c = 0; c < PelornModule::kChannels; ++c) {
            const int master = engine->song.channels[c].master;
            if (c == channel || master == channel)
                g->channels[c].state = uint8_t((g->channels[c].state & ~1) | (record.state & 1));
        }
    if (patternEditor) {
        patternEditor->markChannelGroup(channel);
        patternEditor->panel()->setDirty(true, -1);
    }
    if (page) page->setDirty(true);
    return true;
}

// Tries octave, instrument and note in turn; true means the key is used up. For a note the answer
// does not depend on whether anything sounded, only on passesJamming.
bool PelornEditor::jam(PelornKeyCode& key)
{
    const bool onlyCtrl = key.modifier == PelornKeyCode::Ctrl;
    const bool minus =
        key.virt == kNumPadDivide || (onlyCtrl && key.character == '-' && key.virt != kNumPadMinus);
    const bool plus = key.virt == kNumPadMultiply || (onlyCtrl && key.character == '=');
    if (minus || plus) {
        // The octave is held within 0 to 9, and the key counts as used even at either end.
        const int next = minus ? std::max(int(octave) - 1, 0) : std::min(int(octave) + 1, 9);
        octave = uint8_t(next);
        if (page) {
            page->setCurrentOctave(next);
            page->setDirty(true);
        }
        return true;
    }
    if (key.typed == '<' || key.typed == '>') {
        const int step = key.typed == '<' ? -1 : 1;
        // Walks on past each number that is refused until one is accepted. From 5, '>' tries 6, 7
        // and so on up to kInstrumentSlots inclusive; if none is accepted the instrument stays as
        // it was.
        for (int n = instrument + step; n >= 0 && n <= kInstrumentSlots; n += step)
            if (page ? page->setCurrentInstrument(n) : setCurrentInstrument(n)) {
                instrument = n;
                break;
            }
        return true;
    }
    const int note = noteOf(key);
    if (note >= 0 && engine) {
        const int channel = jamChannel();
        const int number = jamInstrument(channel);
        // Note 4 in octave 5 is pitch 64. The remainder keeps the highest keys inside 0 to 127:
        // note 28 in octave 9 is 136 and wraps to 8.
        const int pitch = (note + 12 * octave) % 128;
        jammingRow.pitch = int16_t(pitch);
        jammingRow.instrument.number = uint16_t(number);
        static_cast<PelornSubrowData&>(jammingRow).type = 'S';
        std::memcpy(jammingRow.parameter, "74", 3);
        // A held key arrives here again and again; this check lets it start its note once. The
        // bounds are tested before the table is read, and a number outside them counts as not
        // sounding.
        const bool sounding = number >= 0 && number < Pelorn::kAuditionInstruments &&
                              pitch < Pelorn::kAuditionPitches && engine->auditions[number][pitch] != 0;
        if (!sounding) engine->playNote(static_cast<const PelornSubrow&>(jammingRow), channel);
    }
    return !passesJamming(key.virt);
}

// Offers the key to one taker after another: splash, open menu, jamming, live mutes, modal page,
// commands and finally the page. The order sets the priority, and every path answers true.
bool PelornEditor::onKeyDown(PelornKeyCode key)
{
    if (!mainFrame) {
        lastKeyDown = key;
        return true;
    }
    normalise(key, true);
    // The keys must match in both directions to count as a repeat, because a match that holds one
    // way need not hold the other way.
    const bool again = !splashTookKey && key.matches(lastKeyDown) && lastKeyDown.matches(key);
    // The third press of the same key in a row carries repeat 2. It is stored before any early
    // return, so keys that go no further still count as the previous one.
    key.repeat = again ? int16_t(lastKeyDown.repeat + 1) : 0;
    lastKeyDown = key;
    splashTookKey = false;

    if (playlist.empty() && splash && splash->isVisible() && splash->state != PelornSplashUI::Hiding) {
        splash->show(false, false);
        // Used up by the splash, the key is no first press: the same key next is a single press
        // (F8 stops rather than resets).
        splashTookKey = true;
        return true;
    }
    if (menuOpen) return true;
    if (key.virt == kCapsLock && page) page->setDirty(true);
    // Keys that jamming lets through carry on below as if Caps Lock were off.
    if (System::GetCapsLock() && jam(key)) return true;
    if (liveMute(key)) return true;
    // A modal page gets the key before the commands are matched, so no command runs behind it.
    if (page && page->isModal()) {
        page->keyboard(key);
        page->setDirty(true);
        return true;
    }
    // Must precede the command or page that handles the key, since followKey in afterKey judges
    // what the key changed.
    if (patternEditor) patternEditor->beginKey();
    const PELORN_COMMAND command = _commands.match(key, false);
    // A command that the dispatcher declines is not lost: the key goes on to the page.
    if (command != NoCommand && dispatcher(command)) {
        afterKey();
        return true;
    }
    if (key.virt == kF4 && key.modifier == PelornKeyCode::Ctrl) return true;
    if (key.virt == kEscape && editorShown && patternEditor) {
        // Escape leaves a running show for the page; the music goes on.
        if (!playlist.empty()) endShow();
        // Each press undoes one thing: hidden headers return first, then the pattern page, then
        // the help closes. Only when none of these applies does the page see Escape.
        if (patternEditor->headerFactor() < 1.0f)
            patternEditor->showHeaders();
        else if (page != patternEditor->panel())
            setPage(1, true);
        else if (help && help->visible && mainFrame)
            mainFrame->help(nullptr, 0);
        else if (page)
            page->keyboard(key);
    } else if (page) {
        page->keyboard(key);
    }
    afterKey();
    return true;
}

void PelornEditor::afterKey()
{
    // The pattern page draws only what the key changed when it can tell what that was; a page
    // under the help is drawn whole once it shows.
    const bool covered = editorView && editorView->helpCovers(editorView->bounds());
    // followKey comes last in the chain, so it is asked only when the pattern panel is the current
    // page and uncovered.
    const bool followed =
        page && patternEditor && page == patternEditor->panel() && !covered && patternEditor->followKey();
    if (page && !followed) page->setDirty(true);
    if (toolbar) toolbar->setDirty(true);
}

bool PelornEditor::onKeyUp(PelornKeyCode key)
{
    if (!mainFrame) return true;
    normalise(key, false);
    if (menuOpen) return true;
    const bool shift = key.virt == kShift;
    if (key.virt == kCapsLock && page) page->setDirty(true);
    if (System::GetCapsLock()) {
        const int note = noteOf(key);
        // With Shift held at the release the note is not stopped.
        if (note >= 0 && engine && !(key.modifier & PelornKeyCode::Shift)) {
            const int number = jamInstrument(jamChannel());
            // Must remain the same sum as in jam, since the engine is told which note to stop by
            // instrument number and pitch.
            const int pitch = (note + 12 * octave) % 128;
            jammingRow.pitch = int16_t(pitch);
            jammingRow.instrument.number = uint16_t(number);
            engine->stopNote(number, pitch, false);
        }
        return true;
    }
    if (patternEditor) patternEditor->keyReleased(shift);
    return true;
}

// Runs the global commands. False means the command is none of these or was declined, and
// onKeyDown then passes the key to the page; a known command answers true even when there is no
// engine to act on.
bool PelornEditor::dispatcher(PELORN_COMMAND command)
{
    switch (command) {
    case NewProject:
        // The library is loaded only after newModule has succeeded, and only with Shift held.
        if (newModule() && System::GetKeyState() & PelornKeyCode::Shift && engine &&
            engine->song.instruments.chain) {
            engine->song.instruments.chain->loadLibrary();
            updateInstrumentMenu();
        }
        return true;
    case OpenProject:
        loadModule();
        return true;
    case SaveProject:
        saveModule(false);
        return true;
    case SaveProjectAs:
        saveModule(true);
        return true;
    case PlaySong:
        if (!playlist.empty()) {
            // During a show the command skips ahead. While an entry waits, only the wait ends;
            // otherwise the next entry is chosen: of three, index 1 becomes 2, and 2 stays.
            if (playlist.wait == 0.0) {
                if (playlist.index + 1 < playlist.size()) ++playlist.index;
                playlist.next = 0;
                playlist.state = 0;
            } else {
                playlist.wait = 0.0;
            }
        } else {
            playPattern(-1, 0);
        }
        return true;
    case PlayVideo:
        // Saved before the headers are hidden, so that stopCommand can bring this state back.
        if (patternEditor) patternEditor->saveUIState();
        // With Shift (its key) the grid alone plays without headers; from the menu the built-in
        // show runs.
        if (System::GetKeyState() & PelornKeyCode::Shift) {
            if (patternEditor) patternEditor->showUI(false, false);
            playPattern(-1, 0);
        } else {
            playlist.playVideo();
            if (patternEditor) patternEditor->showUI(false, false);
        }
        return true;
    case PlayPattern:
        playPattern(-1, 0);
        return true;
    case PlayFromCursor:
        if (page) playPattern(page->getCurrentPattern(), page->getCurrentRow());
        return true;
    case Stop:
        stopCommand();
        return true;
    case Reset:
        resetCommand();
        return true;
    case PlayPatternFromCursor:
        // Acts as a switch: used again in this play mode, it stops.
        if (engine && engine->playMode.load() == 5)
            stopCommand();
        else
            playPattern(-1, -1);
        return true;
    case RebuildSync:
        notify("Building Sync Data...", 0, 0.0f);
        if (engine) {
            engine->prepareSong(false, nullptr, false);
            engine->preparePatterns(false, nullptr);
        }
        notify("Building Sync Data... completed.", 0, -1.0f);
        return true;
    case BaseOctaveDown:
    case BaseOctaveUp:
        if (command == BaseOctaveDown ? octave > 0 : octave < 8) {
            octave = uint8_t(octave + (command == BaseOctaveDown ? -1 : 1));
            if (page) {
                page->setCurrentOctave(octave);
                if (patternEditor) patternEditor->panel()->setDirty(true, -1);
            }
        }
        return true;
    case HelpKeyboard:
        if (!mainFrame) return true;
        // Page 1 and numbers outside 0 to 8 share one topic, which also keeps the table lookup
        // below within its bounds. A page with a null topic shows nothing.
        if (currentPage == 1 || currentPage < 0 || currentPage > 8) {
            mainFrame->help("res://Keys_PE_1.htm", 0);
        } else if (const char* topic = keytopics[currentPage]) {
            // The temporary string lives until the call returns, so the pointer is valid only
            // during it.
            mainFrame->help((std::string("res://") + topic).c_str(), 4);
        }
        return true;
    case PatternEditor:
        if (mainFrame && editorShown) {
            // Already on the pattern page, the command hides the channel settings instead, and its
            // answer decides whether the key still reaches the page.
            if (currentPage == 1 && patternEditor && page == patternEditor->panel())
                return patternEditor->hideChannelSettings();
            setPage(1, true);
        }
        return true;
    default:
        return false;
    }
}

bool PelornEditor::dispatcher(PELORN_COMMAND command, const char* path)
{
    // A recognised path is final: if the page or grid declines the command, the global ones are
    // not tried. A null path or a missing pattern editor goes straight to them.
    if (path && patternEditor) {
        if (std::strcmp(path, "PatternEditor") == 0) return patternEditor->pageCommand(command);
        if (std::strcmp(path, "PatternEditor.Pattern") == 0) return patternEditor->gridCommand(command);
    }
    return dispatcher(command);
}

void PelornEditor::stopCommand()
{
    Global* g = shared();
    if (g && g->concert && patternEditor) patternEditor->showUI(true, false);
    if (!playlist.empty()) endShow();
    // Fully hidden headers mean that a playback command took them away, so the saved layout is put
    // back.
    if (patternEditor && patternEditor->headerFactor() == 0.0f) patternEditor->restoreUIState();
    if (engine) {
        // Where the host's transport leads it stops, whatever the engine does now; the engine
        // follows its stop. Without it the editor stops the engine itself.
        const bool hostStops = plugin && plugin->requestTransport(IPlugin::TransportRequest::Stop, 0.0);
        // This mode is reset outright, even when the host has accepted the stop.
        if (engine->playMode.load() == 1) {
            engine->reset(true);
            if (patternEditor) patternEditor->reset();
        } else if (!hostStops) {
            engine->stop();
        }
        if (engine->exportMode != 0) setExporting(0);
    }
}

void PelornEditor::endShow()
{
    playlist.clear();
    if (splash && splash->isVisible()) splash->show(false, false);
}

// Unlike stopCommand, this makes no request to the host's transport.
void PelornEditor::resetCommand()
{
    clearPlayback();
    if (engine) engine->reset(true);
}

void PelornEditor::clearPlayback()
{
    if (!patternEditor) return;
    patternEditor->clearImages();
    patternEditor->resetListingColours();
}

// A pattern or row of -1 stands for the page's current one. Without a page it stays -1 and nothing
// starts.
void PelornEditor::playPattern(int pattern, int row)
{
    if (!engine) return;
    Global* g = shared();
    // In a concert a song that is playing is not interrupted; only the interface changes.
    if (g && g->concert && engine->isSongPlaying()) {
        if (patternEditor) {
            patternEditor->saveUIState();
            patternEditor->showUI(false, true);
        }
        return;
    }
    clearPlayback();
    // The wait for the song is limited; if the lock is not obtained, nothing starts.
    if (!engine->song.lock(Pelorn::kLoadLockTimeout)) return;
    if (page) {
        if (pattern == -1) pattern = page->getCurrentPattern();
        if (row == -1) row = page->getCurrentRow();
    }
    if (pattern >= 0 && row >= 0) engine->playPattern(pattern, uint16_t(row));
    // Read while the song is locked; a value of 0 or less counts as 4. Row 6 at 4 rows per quarter
    // is 1.5 quarters, so the division must be done in double.
    const int perQuarter = engine->song.rowsPerQuarter > 0 ? engine->song.rowsPerQuarter : 4;
    engine->song.unlock();
    if (pattern >= 0 && row >= 0) startHostTransport(double(row) / perQuarter, true);
}

// Asks the host to start at a position in quarters. True means the host accepted; on false the
// caller decides whether the engine plays alone.
bool PelornEditor::startHostTransport(double quarters, bool pattern)
{
    if (!plugin || !engine) return false;
    // Set before the request, which publishes it to the render thread.
    if (pattern) engine->hostStartKeepsPattern.store(true);
    if (plugin->requestTransport(IPlugin::TransportRequest::Start, quarters)) return true;
    // The host refused, so the mark is withdrawn; left set, it would still be there at a later,
    // unrelated start.
    if (pattern) engine->hostStartKeepsPattern.store(false);
    return false;
}

// Starts the song at the first row of an order entry; the second argument is ignored. If the song
// already plays within its timeline, only the interface changes.
void PelornEditor::playSong(int orderPosition, int)
{
    if (!engine) return;
    const int mode = engine->playMode.load();
    const PelornPlayback* first = engine->playbacks.contexts[0];
    const int at = first ? std::max(int(first->position), 0) : 0;
    if (mode == 5 || (mode == 4 && at <= engine->songTimeline.length)) {
        if (patternEditor) {
            patternEditor->saveUIState();
            patternEditor->showUI(true, false);
        }
        return;
    }
    clearPlayback();
    // A long song's timeline takes milliseconds to build: it is built with the lock free (this
    // thread is the one that edits the patterns) and published in one short hold, and the start
    // holds the lock only to set playback going on it.
    engine->prepareSong(false, nullptr, false);
    if (!engine->song.lock(Pelorn::kLoadLockTimeout)) return;
    // The host's transport starts at the entry's row of the song timeline; the engine follows
    // its start there. A host that refuses leaves the engine to play by itself.
    const int slot = engine->songTimeline.find(orderPosition, 0);
    const int perQuarter = engine->song.rowsPerQuarter > 0 ? engine->song.rowsPerQuarter : 4;
    // An entry missing from the timeline gives a negative slot, and the host is then not asked at
    // all. Otherwise slot 32 at 4 rows per quarter asks it to start at quarter 8.
    if (slot < 0 || !startHostTransport(double(slot) / perQuarter, false))
        engine->playBuiltSong(orderPosition, 0);
    engine->song.unlock();
}

} // namespace Qx
