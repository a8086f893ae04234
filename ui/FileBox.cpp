/*
 * Browses folders and music files with a path box above a list whose rows can be opened or played.
 * updatePath decides what a path is, records it in current and refills the list, first on a thread
 * started by the constructor and later from keyboard and mouse input. Opening a row gives the
 * caller a path as text or leads to a new listing. Files are loaded into a song the box owns,
 * which also serves the note previews. The box's lock keeps the listing thread apart from drawing
 * and input.
 */
#include "ui/FileBox.h"

#include "base/FileSearch.h"
#include "base/SoundFont.h"
#include "base/System.h"
#include "engine/PelornArchives.h"
#include "engine/PelornTransport.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "model/FileKind.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"
#include "model/Zip.h"
#include "ui/Keys.h"
#include "ui/PelornUI.h"
#include "ui/WidgetServices.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace Qx {

namespace {

constexpr uint32_t kSongLockTimeout = 1000;
constexpr uint8_t kPadSlash = 39, kPadStar = 34, kPadMinus = 37, kPadFirst = 24, kPadLast = 33;
constexpr int kDoubleClick = 0x80, kButtonDown = 0x100;

// Holds a lock for a scope.
class Held
{
public:
    explicit Held(PelornLockable& l) : lockable(l) { lockable.lock(kLockForever); }
    ~Held() { lockable.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    PelornLockable& lockable;
};

// The part from the last "." is ".sf2", ignoring case.
bool endsInSoundFont(const char* path)
{
    // Without a dot there is no match. A dot in a folder name does no harm, since the rest of the
    // path then follows it and the comparison fails.
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ".sf2") == 0;
}

bool isFolder(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be read
    // does not.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void copyPath(char* out, const std::string& path)
{
    // Longer paths are cut to leave room for the terminator.
    const size_t n = std::min(path.size(), size_t(PelornFileBox::kPathSize - 1));
    std::memcpy(out, path.data(), n);
    out[n] = 0;
}

void notifyStatus(const char* text)
{
    widgetNotify(text, Listener::Status);
}

// The detail of a folder row: eleven blanks, the kind and the date.
std::string dated(const char* size, const char* kind, int day, int month, int year, int hour, int minute)
{
    char detail[96];
    // The fixed widths keep the columns aligned. Size 1234, kind Sample and 5 March 2024 14:07
    // give "      1234 Sample  05/03/24 14:07".
    std::snprintf(detail, sizeof detail, "%10s %-7s %.2d/%.2d/%.2d %.2d:%.2d", size, kind, day, month,
                  year % 100, hour, minute);
    return detail;
}

struct FileKindRow
{
    const char* kind;
    uint8_t type;
    ColourRGB colour;
};

FileKindRow fileKind(const char* path, const char* name)
{
    // The first match wins, so the order matters. A module can also be an archive and must be
    // tested before archives; it then gets type 2 instead of 5.
    if (isSample(path)) return {"Sample", 3, COLOUR_WHITE};
    if (isInstrument(path)) return {"Instr.", 6, COLOUR_WHITE};
    if (isModule(path)) return {"Module", uint8_t(isArchive(path) ? 2 : 5), COLOUR_WHITE};
    if (endsInSoundFont(name)) return {"SndFont", 7, COLOUR_WHITE};
    if (isArchive(path)) return {"Archive", 4, COLOUR_WHITE};
    return {"---", 0, COLOUR_GREY};
}

} // namespace

int UpdatePath(void* p)
{
    auto* box = static_cast<PelornFileBox*>(p);
    if (!box) return 0;
    // The thread's work: list the path the constructor stored. With repaint false it does not call
    // the editor's redraw from this thread.
    const std::string copy = box->current;
    box->updatePath(copy, false);
    return 0;
}

PelornFileBox::PelornFileBox(const Rect& rect, char* path, IEditor* e, PELORN_FILETYPE type)
    : Control(PELORN_CLASS_FILEBOX), PelornLockable("FileBox"),
      pathBox(Rect{rect.left, rect.top - 1, rect.right + 2, rect.top + 11}, kPathSize, path ? path : "", e),
      list(Rect{rect.left, rect.top + 12, rect.right, rect.bottom}), editor(e), fileType(type)
{
    pathBox.showBorder(false);
    pathBox.setCompact(true);
    pathBox.enable();
    Rect r = pathBox.getSize();
    // The box is narrowed by its button, so inPathArea has to add the button's width back.
    r.right -= pathBox.buttonWidth();
    pathBox.View::setSize(r);
    pathBox.setCursorIndex(int(pathBox.getText().size()));
    rectangle = rect;
    copyPath(current, path ? path : "");
    // Started last, because the thread reads current and works on the members set up above.
    listing = std::thread([this] { UpdatePath(this); });
}

PelornFileBox::~PelornFileBox()
{
    // The thread may still be filling song, so it must end before song is deleted. audition points
    // into song and goes with it.
    waitForListing();
    delete song;
    song = nullptr;
    audition = nullptr;
}

void PelornFileBox::waitForListing()
{
    // After a join the thread is no longer joinable, so both FileView's destructor and this
    // class's may call this.
    if (listing.joinable()) listing.join();
}

PelornModule& PelornFileBox::ownSong()
{
    // Made at first use and kept until the destructor, so pointers such as audition stay within
    // one object. Without an editor it gets no engine.
    if (!song) song = new PelornModule(editor ? editor->engine : nullptr);
    return *song;
}

bool PelornFileBox::isDirty() const
{
    // Locking changes the object, hence the cast in a const method. updatePath holds the lock for
    // a whole listing, so a call from another thread waits until it is done.
    auto& self = const_cast<PelornFileBox&>(*this);
    Held held(self);
    return pathBox.isDirty() || list.isDirty();
}

bool PelornFileBox::mouseTest(const Point& p, int)
{
    const Rect& l = list.getSize();
    if (p.x >= l.left && p.x <= l.right && p.y >= l.top && p.y <= l.bottom) return true;
    return inPathArea(p);
}

bool PelornFileBox::inPathArea(const Point& p) const
{
    const Rect& b = pathBox.getSize();
    return p.x >= b.left && p.x <= b.right + pathBox.buttonWidth() && p.y >= b.top && p.y <= b.bottom;
}

Value PelornFileBox::wheel(Point p, float delta)
{
    Held held(*this);
    const Rect& l = list.getSize();
    if (p.x >= l.left && p.x <= l.right && p.y >= l.top && p.y <= l.bottom) list.wheel(p, delta);
    return Value::None;
}

void PelornFileBox::setColour(ColourRGB c)
{
    pathBox.Control::setColour(c);
    list.setColour(c);
}

void PelornFileBox::draw(IDrawContext* ctx, Value, bool focused)
{
    Held held(*this);
    // listFocus is 0 while the path box has the focus and positive while the list has it.
    pathBox.draw(ctx, focused && listFocus == 0);
    list.draw(ctx, Value::None, focused && listFocus > 0);
}

void PelornFileBox::addSample(const PelornSample& sample)
{
    // Empty slots get no row.
    if (sample.data.length == 0 || sample.data.bits == 0) return;
    list.addEntry(PelornListItem(sample));
}

void PelornFileBox::addInstrument(const PelornInstrument& instrument)
{
    if (instrument.isEmpty()) return;
    list.addEntry(PelornListItem(instrument));
}

int PelornFileBox::loadInstrumentFile(const char* path)
{
    PelornModule& s = ownSong();
    PelornInstrument& first = s.instruments[0];
    PelornSample* samples = s.instruments.samples();
    // The kind of instrument picks the loader. Callers clear the box's song and lock the engine's
    // song beforehand, and take a result of 2 as success.
    switch (isInstrument(path)) {
    case 3:
        return int(first.loadSF2(path, samples, -1));
    case 2:
        return int(first.loadSFZ(path, samples));
    case 1:
        return first.loadRV(path, samples, 0);
    default:
        return 0;
    }
}

bool PelornFileBox::loadSample(const char* path)
{
    PelornModule* engineSong = editor ? songOf(editor->engine) : nullptr;
    // The engine's song is locked although the sample goes into the box's own. If there is no
    // engine song or path, or the lock times out, nothing has been changed.
    if (!engineSong || !path || !engineSong->lock(kSongLockTimeout)) return false;
    PelornModule& s = ownSong();
    s.clear(120, 6, 4);
    const int loaded = s.instruments.samples()[0].load(path);
    engineSong->unlock();
    return loaded == PelornSample::Loaded;
}

bool PelornFileBox::loadInstrument(const char* path)
{
    PelornModule* engineSong = editor ? songOf(editor->engine) : nullptr;
    // The lock comes last in the condition, so the earlier refusals have nothing to unlock.
    if (!engineSong || !path || !isInstrument(path) || !engineSong->lock(kSongLockTimeout)) return false;
    ownSong().clear(120, 6, 4);
    const int loaded = loadInstrumentFile(path);
    engineSong->unlock();
    return loaded == 2;
}

bool PelornFileBox::loadModule(const char* path)
{
    PelornArchives* archives = editor ? archivesOf(editor->engine) : nullptr;
    if (!archives || !path) return false;
    // The archive loader fills the box's song, and only 2 counts as loaded. Unlike the two loaders
    // above, this takes no lock on the engine's song.
    return archives->load(path, &ownSong()) == 2;
}

bool PelornFileBox::updatePath(std::string path, bool repaint)
{
    if (path.empty()) return false;
    // "/a/" becomes "/a", while "/" alone stays. Folders get their slash back further down.
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    // The path and a folder's "/" must fit the box's buffers whole: a cut path names another file.
    if (path.size() + 2 > size_t(kPathSize)) return false;
    // Held to the end, so other threads that take this lock never see a half-filled list.
    Held held(*this);

    enum Branch
    {
        Instrument,
        Song,
        Archive,
        Folder,
        SoundFont,
    } branch;
    const char* status;
    const char* p = path.c_str();
    // The first match decides. In a sample box an instrument is opened to list its samples, and
    // modules come before archives because a file can be both. A path that fits nothing returns
    // false and leaves the present listing alone.
    if (fileType == PELORN_FILETYPE_SAMPLE && isInstrument(p)) {
        branch = Instrument, status = "Loading instrument...";
    } else if (isModule(p)) {
        branch = Song, status = "Loading module...";
    } else if (isArchive(p)) {
        branch = Archive, status = "Loading archive...";
    } else if (isFolder(p)) {
        branch = Folder, status = "Scanning folder...";
    } else if (endsInSoundFont(p)) {
        branch = SoundFont, status = "Loading SoundFont...";
    } else {
        return false;
    }

    // While this text is set, keyboard and mouse input does not act on the rows. It is cleared at
    // the end.
    std::snprintf(list.message, sizeof list.message, "%s", status);
    list.setDirty(true);
    if (repaint && editor) editor->redraw();
    // Code that joins current or path with a row name relies on this slash. "/" already has it.
    if (branch == Folder && path.size() >= 2) path += '/';
    p = path.c_str();
    pathBox.setText(p);
    pathBox.setCursorIndex(int(path.size()));
    pathBox.touch();
    copyPath(current, path);
    // The rows go and the song may be reloaded, so the old preview must not be used again.
    audition = nullptr;
    list.items.clear();
    list.buildBackground();
    list.updateScrollbar();

    const bool root = path == "/";
    // These two rows put the contents at row 2, which is why openRow and updateAudition test for a
    // selection of at least 2.
    if (branch != Folder) {
        list.addEntry("/", 0, COLOUR_WHITE, nullptr);
        list.addEntry("..", 0, COLOUR_WHITE, nullptr);
    }
    switch (branch) {
    case Instrument: {
        PelornModule* engineSong = editor ? songOf(editor->engine) : nullptr;
        // On a missing song, timeout or failed load the list keeps just the two rows above.
        if (!engineSong || !engineSong->lock(kSongLockTimeout)) break;
        ownSong().clear(120, 6, 4);
        const int loaded = loadInstrumentFile(p);
        engineSong->unlock();
        if (loaded == 2)
            for (int i = 0; i < PelornModule::kSamples; ++i)
                addSample(song->instruments.samples()[i]);
        break;
    }
    case Song:
        // A successful load has created song, so the loops can use it directly. In a song box the
        // module gets no rows of its own.
        if (loadModule(p)) {
            if (fileType == PELORN_FILETYPE_INSTRUMENT)
                for (int i = 0; i < PelornModule::kInstruments; ++i)
                    addInstrument(song->instruments.at(i));
            else if (fileType == PELORN_FILETYPE_SAMPLE)
                for (int i = 0; i < PelornModule::kSamples; ++i)
                    addSample(song->instruments.samples()[i]);
        }
        break;
    case Archive: {
        ZIP::List entries;
        if (!ZIP::listFiles(p, entries)) break;
        for (int i = 0; i < entries.count; ++i) {
            const auto& entry = entries[i];
            // Entries without a name or file information cannot be shown as rows.
            if (!entry.name[0] || !entry.info) continue;
            // The archive and its entry are joined by "::", as in "/s/a.zip::kick.wav". openRow
            // returns the same form.
            const std::string inside = path + "::" + entry.name;
            // Entries that do not suit the box's type still get a row, in grey.
            FileKindRow kind{"---", 0, COLOUR_GREY};
            if (fileType == PELORN_FILETYPE_SAMPLE && isSample(inside.c_str()))
                kind = {"Sample", 3, COLOUR_WHITE};
            else if (fileType == PELORN_FILETYPE_INSTRUMENT && isInstrument(inside.c_str()))
                kind = {"Instr.", 6, COLOUR_WHITE};
            // Months of archive entries count from 0 here, so 2 prints as 03; those of the folder
            // search below are printed as they come.
            const auto& info = *entry.info;
            char size[32];
            std::snprintf(size, sizeof size, "%" PRIu64, info.uncompressedSize);
            list.addEntry(
                entry.name, kind.type, kind.colour,
                dated(size, kind.kind, info.day, info.month + 1, info.year, info.hour, info.minute).c_str());
        }
        break;
    }
    case Folder: {
        if (!root) list.addEntry("/", 0, COLOUR_WHITE, nullptr);
        // One pass: folders go straight into the list, files wait for them, each group in the
        // folder's own order (each entry is examined once).
        std::vector<PelornListItem> files;
        System::FileSearch search;
        if (search.open(p))
            while (search.find()) {
                const char* name = search.name();
                if (search.isDirectory()) {
                    // The parent's row appears only below the root, where there is somewhere to go
                    // up to.
                    if (!search.name(".."))
                        list.addEntry(name, 1, COLOUR_WHITE,
                                      dated("", "Folder", search.day(), search.month(), search.year(),
                                            search.hour(), search.minute())
                                          .c_str());
                    else if (!root)
                        list.addEntry("..", 0, COLOUR_WHITE, nullptr);
                    continue;
                }
                const std::string file = path + name;
                const FileKindRow kind = fileKind(file.c_str(), name);
                char size[32];
                std::snprintf(size, sizeof size, "%" PRId64, search.size());
                files.emplace_back(name, kind.type, kind.colour,
                                   dated(size, kind.kind, search.day(), search.month(), search.year(),
                                         search.hour(), search.minute())
                                       .c_str());
            }
        // The items are moved, not copied; files is not used afterwards.
        list.items.insert(list.items.end(), std::make_move_iterator(files.begin()),
                          std::make_move_iterator(files.end()));
        break;
    }
    case SoundFont: {
        // This is 2, the count of navigation rows, and the sort below starts there.
        const size_t first = list.items.size();
        if (fileType == PELORN_FILETYPE_INSTRUMENT) {
            PelornList<SF2::sfPresetHeader> presets;
            if (!SF2::listPresets(p, &presets)) break;
            for (int i = 0; i < presets.count; ++i) {
                if (!presets[i].item) continue;
                // The number after "@" is the preset's place in the file. The rows are sorted
                // afterwards, so opening or playing a preset reads the number from here: preset 12
                // gives "@12 " and then the path "x.sf2::12 ".
                char detail[64];
                std::snprintf(detail, sizeof detail, "@%-3d MIDI Bank %.3d / Program %-3d", i,
                              int(presets[i].item->wBank), int(presets[i].item->wPreset));
                // At most 20 characters are read, so a name filling all of them needs no
                // terminator.
                list.items.emplace_back(std::string(presets[i].name, strnlen(presets[i].name, 20)).c_str(), 6,
                                        COLOUR_WHITE, detail);
            }
        } else if (fileType == PELORN_FILETYPE_SAMPLE) {
            PelornList<SF2::sfSample> samples;
            if (!SF2::listSamples(p, &samples)) break;
            for (int i = 0; i < samples.count; ++i) {
                const SF2::sfSample* s = samples[i].item;
                if (!s) continue;
                // An end before the start counts as 0 frames; the unsigned subtraction would
                // otherwise wrap to a huge length.
                const uint32_t frames = s->dwEnd >= s->dwStart ? s->dwEnd - s->dwStart : 0;
                list.items.emplace_back(samples[i].name, 6, COLOUR_WHITE,
                                        sampleDetail(frames, 16, s->dwSampleRate).c_str());
            }
        }
        // Needs at least one row besides "/" and "..", which stay on top. Rows that compare equal
        // keep the file's order.
        if (list.items.size() >= 3)
            std::stable_sort(list.items.begin() + std::ptrdiff_t(std::min<size_t>(first, 2)),
                             list.items.end());
        break;
    }
    }

    list.selection = 0;
    list.keepSelectionVisible();
    list.buildBackground();
    list.updateScrollbar();
    // A failed load leaves the switch by break and also gets here, so the list never stays blocked
    // by its message.
    list.message[0] = 0;
    list.setDirty(true);
    return true;
}

int PelornFileBox::noteCommand(const PelornKeyCode& key)
{
    // These number pad keys play no note; 0 stands for no note.
    if (key.virt >= kPadFirst && key.virt <= kPadLast) return 0;
    return key.getPitch();
}

int PelornFileBox::pitchOf(int command) const
{
    const int octave = editor ? editor->octave : 4;
    // Twelve semitones are added per octave and the result kept within 0 to 127. Two semitones
    // above C_0 at octave 4 give 2 + 48 = 50.
    return (command - C_0 + 12 * octave) & 0x7F;
}

Value PelornFileBox::takeText(const char* text)
{
    // A path into a container is handed back as it is, without a check that the entry exists.
    if (std::strstr(text, "::")) {
        std::snprintf(result, sizeof result, "%s", text);
        return Value::text(result);
    }
    char combined[kPathSize];
    if (!System::File::PathCombine(combined, text, ".")) return Value::integer(0);
    // Copies the whole of result, so result must not be larger than combined. The returned text
    // lives in this member and lasts until the next write to it.
    std::memcpy(result, combined, sizeof result);
    if ((fileType == PELORN_FILETYPE_SAMPLE && isSample(result)) ||
        (fileType == PELORN_FILETYPE_INSTRUMENT && isInstrument(result)))
        return Value::text(result);
    // Anything else is tried as a place to list, and the caller gets 0 instead of a path.
    updatePath(result, true);
    return Value::integer(0);
}

Value PelornFileBox::openRow(bool fromKeyboard)
{
    const int n = list.count();
    const int selected = list.selection;
    // An empty list gives an empty name, so no row is read out of range.
    const std::string rowText = n > 0 && selected < n ? list.items[size_t(selected)].text : std::string();
    const std::string& typed = pathBox.getText();
    const char* box = typed.c_str();
    // For a row inside a module or instrument, the first two characters of its text name the slot:
    // "05" in "/m/a.xm" gives "/m/a.xm::05".
    if (selected >= 2 && (isModule(box) || (fileType == PELORN_FILETYPE_SAMPLE && isInstrument(box)))) {
        std::snprintf(result, sizeof result, "%s::%.2s", box, rowText.c_str());
        return Value::text(result);
    }
    if (selected >= 2 && isArchive(box)) {
        std::snprintf(result, sizeof result, "%s::%s", box, rowText.c_str());
        return Value::text(result);
    }
    if (fromKeyboard && selected >= 2 && endsInSoundFont(box)) {
        const std::string& detail = list.items[size_t(selected)].second;
        // Skips the "@" and takes the three characters of the preset number written by updatePath.
        std::snprintf(result, sizeof result, "%s::%.3s", box, detail.size() > 1 ? detail.c_str() + 1 : "");
        return Value::text(result);
    }
    if (!System::File::PathCombine(result, current, rowText.c_str())) return Value::None;
    if ((fileType == PELORN_FILETYPE_SAMPLE && isSample(result)) ||
        (fileType == PELORN_FILETYPE_INSTRUMENT && isInstrument(result)))
        return Value::text(result);
    // Only the keyboard picks a module this way; a double click goes on to updatePath, which opens
    // it.
    if (fromKeyboard && fileType == PELORN_FILETYPE_SONG && isModule(result)) {
        std::snprintf(result, sizeof result, "%s%s", box, rowText.c_str());
        return Value::text(result);
    }
    const std::string next = result;
    updatePath(next, true);
    // The list now has the focus, at the row selected after the listing. If updatePath refused the
    // path, that is the old row.
    listFocus = list.selection + 1;
    return Value::None;
}

Value PelornFileBox::keyboard(PelornKeyCode& key)
{
    Held held(*this);
    if (key.release) {
        // Notes are played only from the list, so a release in the path box has nothing to stop.
        if (listFocus <= 0) return Value::integer(0);
        const int command = noteCommand(key);
        PelornTransport* transport = editor ? editor->transport() : nullptr;
        if (command && transport) transport->stopNote(0, pitchOf(command), false);
        return Value::integer(0);
    }

    const uint8_t mods = key.modifier;
    if ((key.character == 'f' || key.character == 'F') && (mods & PelornKeyCode::Ctrl)) {
        listFocus = 1;
        list.search.visible = true;
        list.doSearch(std::string(list.search.text));
        list.setDirty(true);
        return Value::integer(0);
    }
    if (list.isSearching()) {
        // The running search sees the key first, and -1 means it used it. Other keys fall through
        // to the handling below.
        if (list.keyboard(key).toInt() == -1) return Value::integer(0);
    }

    const bool down = key.virt == kPadSlash ||
                      (key.character == '-' && mods == PelornKeyCode::Ctrl && key.virt != kPadMinus);
    const bool up = key.virt == kPadStar || (key.character == '=' && mods == PelornKeyCode::Ctrl);
    if (down || up) {
        if (editor) {
            int octave = editor->octave;
            // Both ways stay within 0 to 9: down from 0 is clamp(0, 1, 10) - 1 = 0, and up from 9
            // is min(9, 8) + 1 = 9.
            octave = down ? std::clamp(octave, 1, 10) - 1 : std::min(octave, 8) + 1;
            editor->octave = uint8_t(octave);
            if (editor->page) {
                editor->page->setCurrentOctave(octave);
                editor->page->setDirty(true, -1);
            }
        }
        return Value::integer(0);
    }

    if (listFocus <= 0) {
        if (key.virt == Keys::Down) {
            listFocus = 1;
        } else if (pathBox.isEnabled()) {
            // Typing edits the text only; nothing is listed or returned before Enter.
            if (key.virt != Keys::Enter) {
                pathBox.keyboard(key);
            } else {
                const std::string text = pathBox.getText();
                return takeText(text.c_str());
            }
        } else {
            // A disabled box cannot be edited: Enter asks for a path in the dialog, and other keys
            // submit the text already there.
            const std::string text = key.virt == Keys::Enter ? pathBox.openPathDialog() : pathBox.getText();
            return takeText(text.c_str());
        }
    } else if (key.virt == Keys::Up && list.selection == 0) {
        // Up on the first row leaves the list for the path box.
        listFocus = 0;
    } else if (list.message[0]) {
        return Value::integer(0);
    } else if (Keys::isEnter(key)) {
        const Value chosen = openRow(true);
        if (chosen.kind == Value::Text) return chosen;
        // A ready preview is used at once. Otherwise the selected row is loaded and audition
        // tested again; if there is still none, the key goes to the list as an ordinary one.
        return Value::integer(0);
    } else if (const int command = noteCommand(key);
               command && (audition || (updateAudition(true), audition))) {
        const int pitch = pitchOf(command);
        PelornRow cell;
        cell.pitch = int16_t(pitch);
        // Instrument numbers in a cell start at 1, so index 0 is played as 1.
        cell.instrument.number = uint16_t(audition->index + 1);
        cell.PelornSubrowData::type = 'S';
        cell.parameter[0] = '7';
        cell.parameter[1] = '4';
        PelornTransport* transport = editor ? editor->transport() : nullptr;
        // A pitch that is already sounding is not started again, so a held key's repeats do not
        // restart it. The box's song is passed because the instrument number refers to it and not
        // to the engine's song.
        if (transport && !transport->isAuditioning(0, pitch)) transport->playNote(cell, &ownSong());
        return Value::integer(0);
    } else {
        list.keyboard(key);
        listFocus = list.selection + 1;
    }
    updateAudition(false);
    return Value::integer(0);
}

Value PelornFileBox::mouse(Point p, int buttons)
{
    Held held(*this);
    // Without the main button any scrollbar drag is over, wherever the pointer is.
    if (!(buttons & 1)) {
        list.scrollbar.dragging = false;
        return Value::integer(0);
    }
    const Rect& l = list.getSize();
    if ((buttons & kButtonDown) && inPathArea(p)) {
        listFocus = 0;
        const Rect& b = pathBox.getSize();
        if (pathBox.isEnabled() && p.x <= b.right - pathBox.buttonWidth() - 2) {
            // Turns the click into a character index: 20 to the right of the box's left edge with
            // glyphs 8 wide gives (20 - 2) / 8 = 2.
            pathBox.setCursorIndex((p.x - b.left - 2) / pathBox.glyphWidth());
        } else {
            // An empty answer from the dialog is refused by updatePath, so the listing stays.
            const std::string chosen = pathBox.openPathDialog();
            updatePath(chosen, true);
        }
    } else if (p.x >= l.left && p.x <= l.right && p.y >= l.top && p.y <= l.bottom && !list.message[0]) {
        listFocus = 1;
        if (buttons & kDoubleClick) {
            const Value chosen = openRow(false);
            if (chosen.kind == Value::Text) return chosen;
        } else {
            list.mouse(p, buttons);
        }
    }
    updateAudition(false);
    return Value::integer(0);
}

void PelornFileBox::updateAudition(bool force)
{
    // Without force, a list that has not changed keeps its preview.
    if (!list.isDirty() && !force) return;
    // Cleared first, so each early return below leaves no preview.
    audition = nullptr;
    const int selected = list.selection;
    const char* box = pathBox.getText().c_str();
    PelornModule* engineSong = editor ? songOf(editor->engine) : nullptr;
    if (selected >= 2) {
        if (isModule(box) || (fileType == PELORN_FILETYPE_SAMPLE && isInstrument(box))) {
            const int index = selected - 2;
            if (index >= PelornModule::kInstruments) return;
            PelornModule& s = ownSong();
            if (fileType == PELORN_FILETYPE_SAMPLE) {
                // The instrument is cleared under the engine song's lock; if that cannot be had,
                // there is no preview.
                if (!engineSong || !engineSong->lock(kSongLockTimeout)) return;
                s.instruments[index].clear();
                engineSong->unlock();
            }
            audition = &s.instruments[index];
            return;
        }
        // Rows inside an archive are not previewed.
        if (isArchive(box)) return;
    }
    // Loading from disk happens only when forced by a note key, so moving through a folder reads
    // no files.
    if (!force || !engineSong || list.count() == 0) return;
    const std::string rowText = list.items[size_t(std::clamp(selected, 0, list.count() - 1))].text;
    if (!System::File::PathCombine(result, current, rowText.c_str())) return;
    const bool sample = fileType == PELORN_FILETYPE_SAMPLE && isSample(result);
    const bool instrument = fileType == PELORN_FILETYPE_INSTRUMENT && isInstrument(result);
    const bool preset = fileType == PELORN_FILETYPE_INSTRUMENT && !instrument && endsInSoundFont(box);
    if (!sample && !instrument && !preset) return;
    char presetPath[kPathSize];
    if (preset) {
        const std::string& detail = list.items[size_t(selected)].second;
        std::snprintf(presetPath, sizeof presetPath, "%s::%.3s", box,
                      detail.size() > 1 ? detail.c_str() + 1 : "");
    }
    notifyStatus(sample ? "(Loading sample...)" : "(Loading instrument...)");
    // Asked for before the load, which may take a while, so that the status text can show.
    if (editor) editor->redraw();
    PelornModule& s = ownSong();
    if (engineSong->lock(kSongLockTimeout)) {
        s.clear(120, 6, 4);
        if (sample)
            s.instruments.samples()[0].load(result);
        else
            loadInstrumentFile(preset ? presetPath : result);
        engineSong->unlock();
    }
    // The row's detail is replaced by what was found in the loaded file. Preset rows keep theirs,
    // because openRow reads the preset number out of it.
    if (!preset && selected < list.count()) {
        PelornListItem& row = list.items[size_t(selected)];
        row.second =
            sample ? PelornListItem(s.instruments.samples()[0]).second
                   : PelornListItem(s.instruments.count() > 0 ? s.instruments.at(0) : NO_INSTRUMENT).second;
        list.keepSelectionVisible();
        list.buildBackground();
        list.updateScrollbar();
    }
    audition = &s.instruments[0];
    notifyStatus("");
}

FileView::~FileView()
{
    // The listing thread must be done before this part of the object goes.
    waitForListing();
}

bool FileView::setSize(Rect r)
{
    Held held(*this);
    Control::setSize(r);
    const bool changed = list.setSize(r);
    // The background is built from the list, so it follows the new size.
    list.buildBackground();
    return changed;
}

Value FileView::mouse(Point p, int buttons)
{
    // The base class acts first, under its own lock, and may change the selection or the whole
    // listing; the row is read after that. Its return value is not used.
    PelornFileBox::mouse(p, buttons);
    Held held(*this);
    if (!(buttons & 1) || list.count() == 0) return Value::None;
    const std::string& row = list.items[size_t(std::clamp(list.selection, 0, list.count() - 1))].text;
    if (row == "\\") return Value::None;
    // After a folder listing current ends in "/", so "/s/" and "kick.wav" give "/s/kick.wav". The
    // member keeps the text alive after the return.
    chosen = std::string(current) + row;
    setDirty(true);
    return Value::text(chosen.c_str());
}

void FileView::draw(IDrawContext* ctx, Value, bool focused)
{
    Held held(*this);
    // Only the list is drawn here; the path box stays out of sight.
    list.draw(ctx, Value::None, focused && listFocus > 0);
}

} // namespace Qx
