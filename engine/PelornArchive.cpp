// Project archives: saving the engine's song with its history of earlier documents, and loading
// any song file by its type.
#include "engine/Pelorn.h"

#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "base/System.h"
#include "instruments/Library.h"
#include "model/ElementIO.h"
#include "model/FileKind.h"
#include "model/ProjectArchive.h"
#include "model/Undo.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

#include <cctype>
#include <chrono>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace Qx {

namespace {

// The temporary files of saving are shared by the process's engines; one save at a time. Each
// is created for this save alone, so nothing a failed save left behind joins another project.
std::mutex saveMutex;

struct TempFiles
{
    std::string archive, history, previous;
    // A new empty file in the preferences folder.
    static bool create(std::string& path, const char* prefix, const char* suffix)
    {
        std::string folder;
        if (!System::GetPreferencesPath(folder, prefix)) return false;
        const int fd = System::CreateUniqueFile(path, folder, suffix);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    ~TempFiles()
    {
        for (const std::string* p : {&archive, &history, &previous})
            if (!p->empty()) std::remove(p->c_str());
    }
};

// The document is built in memory, away from the song lock and from the disk.
struct Document
{
    char* data = nullptr;
    size_t size = 0;
    FILE* file = ::open_memstream(&data, &size);
    ~Document()
    {
        if (file) std::fclose(file);
        std::free(data);
    }
    // Ends the writing; false when any of it failed.
    bool finish()
    {
        const bool ok = file && std::ferror(file) == 0;
        const bool closed = file && std::fclose(file) == 0;
        file = nullptr;
        return ok && closed;
    }
};

bool fileExists(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void report(const std::string& text, float value)
{
    if (_global) _global->notify(text, Listener::Message, value);
}

constexpr const char* kDocumentRoot = "quorvalen";

bool isDefaultGuitarChannel(const Channel& c)
{
    return c.volume == 64 && c.panning == 32 && c.depth == 0 && c.slave == 0 && c.attack == 5.0f &&
           c.release == 5.0f && c.knee == 10.0f && c.threshold == 60.0f && c.ratio == 0.0f &&
           c.gain == 64.0f && c.eqlow == 64.0f && c.eqmid == 64.0f && c.eqhigh == 64.0f;
}

bool nameIn(const std::vector<std::string>& names, const char* name)
{
    for (const auto& n : names)
        if (strcasecmp(n.c_str(), name) == 0) return true;
    return false;
}

std::string lowered(const char* name)
{
    std::string out = name;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isHistoryName(const char* name)
{
    return strncasecmp(name, "Module_", 7) == 0 && ProjectArchive::hasExtension(name, ".xml");
}

} // namespace

void Pelorn::saveGuitars(FILE* file, const Channel (&guitars)[2])
{
    bool open = false;
    for (int i = 0; i < 2; ++i) {
        const Channel& c = guitars[i];
        if (isDefaultGuitarChannel(c)) continue;
        if (!open) putXMLTag(file, XMLTag("guitars", XMLTag::Open), true, true);
        open = true;
        XMLTag tag("guitar", XMLTag::Open);
        tag.add("index", i);
        putXMLTag(file, tag, true, true);
        c.save(file);
        putXMLTag(file, XMLTag("guitar", XMLTag::Close), true, true);
    }
    if (open) putXMLTag(file, XMLTag("guitars", XMLTag::Close), true, true);
}

void Pelorn::loadGuitars(CMemoryFile& document, Channel (&guitars)[2])
{
    XMLTag tag;
    while (Element::next(document, tag)) {
        if (Element::closes(tag, "guitars")) return;
        if (!Element::opens(tag, "guitar")) continue;
        int index = -1;
        if (!tag.getValue("index", &index)) return;
        // An index naming neither model reads its records into nothing.
        Channel ignored;
        Channel& target = index == 0 || index == 1 ? guitars[index] : ignored;
        if (tag.kind == XMLTag::Empty) continue;
        XMLTag child;
        while (Element::next(document, child)) {
            if (Element::closes(child, "guitar")) break;
            if (Element::opens(child, "channel") && !target.load(document, &child)) return;
        }
    }
}

namespace {

// Carries the entries of the project being replaced into the new archive: its documents go into
// the history, sound data is written afresh, everything else is copied as it stands. Each archive
// is read once and written through one handle; entries are copied compressed. False only when
// the history cannot be stored.
bool carryOldEntries(const std::string& target, ZIP::Writer& archive, TempFiles& temp)
{
    ZIP::Walk old;
    if (!fileExists(target.c_str()) || !old.open(target.c_str())) return true;
    std::unordered_set<std::string> soundData;
    ZIP::List samples;
    if (ZIP::listSamples(target.c_str(), samples))
        for (const auto& e : samples) {
            // Embedded samples are stored as FLAC under the same number.
            std::string name = lowered(e.name);
            soundData.insert(name);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
                soundData.insert(name.substr(0, name.size() - 4) + ".flac");
        }
    const std::vector<std::string> fresh = archive.names();

    ZIP::Writer history;
    bool historyOpen = false, historyFailed = false;
    auto openHistory = [&] {
        if (!historyOpen && !historyFailed) {
            historyOpen =
                TempFiles::create(temp.history, "~Archive-", ".zip") && history.open(temp.history.c_str());
            historyFailed = !historyOpen;
        }
        return historyOpen;
    };

    // The old history comes first, whole or not at all.
    ZIP::Walk nested;
    if (nested.open(target.c_str()) && nested.find("Archive.zip")) {
        bool whole = false;
        if (TempFiles::create(temp.previous, "~Archive-", ".zip")) {
            if (FILE* f = std::fopen(temp.previous.c_str(), "r+b")) {
                whole = nested.extract(f);
                whole = std::fclose(f) == 0 && whole;
            }
        }
        ZIP::Walk previous;
        if (whole && previous.open(temp.previous.c_str()) && openHistory()) {
            while (previous.next())
                if (!previous.copyTo(history, previous.name()))
                    report("WARNING: Entry of the old history not kept - " + std::string(previous.name()),
                           0.0f);
        } else {
            report("WARNING: The history of the old archive is damaged and was not kept.", 0.0f);
        }
    }

    while (old.next()) {
        const char* name = old.name();
        if (!name[0] || std::strcmp(name, "Archive.zip") == 0 || soundData.count(lowered(name))) continue;
        const bool module = strcasecmp(name, "Module.xml") == 0;
        // Sound data is written afresh with every document.
        if (!module && nameIn(fresh, name)) continue;
        bool kept;
        if (module) {
            const ZIP::unz_file_info_s& i = old.info();
            const std::string dated =
                ProjectArchive::historyName(i.year, i.month + 1, i.day, i.hour, i.minute, i.second);
            kept = openHistory() && old.copyTo(history, dated.c_str());
        } else if (isHistoryName(name)) {
            kept = openHistory() && old.copyTo(history, name);
        } else {
            kept = old.copyTo(archive, name);
        }
        // The save goes on without it, but not silently.
        if (!kept) report("WARNING: Entry of the old archive not kept - " + std::string(name), 0.0f);
    }
    // The history must go with the new archive: without it the old target is kept.
    if (historyOpen && (!history.close() || !archive.addFile("Archive.zip", temp.history.c_str()))) {
        report("ERROR: Cannot save - the history could not be stored.", 1.0f);
        return false;
    }
    return true;
}

} // namespace

bool Pelorn::save(const char* path, SAVE_MODE mode)
{
    std::string target;
    if (!ProjectArchive::targetPath(path, mode, target)) {
        report(path && *path ? "ERROR: Cannot save - the file name is too long."
                             : "ERROR: Cannot save - no file name.",
               1.0f);
        return false;
    }
    std::lock_guard<std::mutex> oneSave(saveMutex);

    // The render thread's formulas change cells in place, so the song lock is held only while a
    // copy of what the document needs is taken, and everything after runs from the copy. The copy
    // goes in small steps (the settings, one instrument, a hundred samples, a pattern's settings,
    // one track), each under the lock; the render thread's writes fall between them as they would
    // between two rows. After about a millisecond of steps the lock is left free for a moment:
    // released and taken again at once, it would rarely reach a thread that tries it.
    auto snapshot = std::make_unique<PelornModule>(this);
    Channel guitars[2];
    using Clock = std::chrono::steady_clock;
    constexpr auto kHeldAtMost = std::chrono::microseconds(1000);
    constexpr auto kFreeFor = std::chrono::microseconds(50);
    Clock::duration held{};
    Clock::time_point taken;
    auto lockSong = [&] {
        if (held >= kHeldAtMost) {
            std::this_thread::sleep_for(kFreeFor);
            held = {};
        }
        if (song.lock(kLoadLockTimeout)) {
            taken = Clock::now();
            return true;
        }
        report("ERROR: Cannot save - the song is busy.", 1.0f);
        return false;
    };
    auto unlockSong = [&] {
        song.unlock();
        held += Clock::now() - taken;
    };
    if (!lockSong()) return false;
    song.songVersion = IPlugin::getVersion();
    snapshot->copyDocumentSettings(song);
    guitars[0] = guitarChannel(0);
    guitars[1] = guitarChannel(1);
    unlockSong();
    for (int i = 0; i < snapshot->instruments.count(); ++i) {
        if (!lockSong()) return false;
        snapshot->instruments[i] = song.instruments[i];
        // Assignment leaves out a label that is only the slot's number; without one the copy
        // would count as empty and not be written.
        std::memcpy(snapshot->instruments[i].label, song.instruments[i].label,
                    sizeof song.instruments[i].label);
        unlockSong();
    }
    constexpr int kSamplesAtOnce = 100;
    for (int i = 0; i < snapshot->instruments.sampleCount(); i += kSamplesAtOnce) {
        if (!lockSong()) return false;
        for (int k = i; k < i + kSamplesAtOnce && k < snapshot->instruments.sampleCount(); ++k)
            snapshot->instruments.samples()[k] = song.instruments.samples()[k];
        unlockSong();
    }
    for (int p = 0; p < PelornModule::kPatterns; ++p) {
        PelornPattern& copy = snapshot->patterns[p];
        const PelornPattern& from = song.patterns[p];
        bool whole = false;
        while (!whole) {
            copyPatternInSteps(copy, from, &song);
            // A length changed between the steps: the pattern is copied again from its start,
            // so that its tracks and its length agree.
            if (!lockSong()) return false;
            whole = from.length() == copy.length();
            unlockSong();
        }
    }

    // Sounds that a project's sample files cannot bring back (an imported module's instruments
    // and samples, samples reached by velocity regions) travel embedded with their elements.
    if (mode == SAVE_NORMAL && !ProjectArchive::carriesSound(*snapshot)) mode = SAVE_EMBEDDED;

    ProjectArchive::reachStep("serialise");
    TempFiles temp;
    Document document;
    if (!document.file || !TempFiles::create(temp.archive, "~Module-", ".kvu")) return false;
    // A document with guitar records holds two elements; one root around them keeps the file
    // well-formed XML. Readers skip tags they do not know, so both forms load everywhere.
    const bool withGuitars = !isDefaultGuitarChannel(guitars[0]) || !isDefaultGuitarChannel(guitars[1]);
    if (withGuitars) putXMLTag(document.file, XMLTag(kDocumentRoot, XMLTag::Open), true, true);
    snapshot->save(document.file, nullptr, mode);
    saveGuitars(document.file, guitars);
    if (withGuitars) putXMLTag(document.file, XMLTag(kDocumentRoot, XMLTag::Close), true, true);
    if (!document.finish()) return false;
    // Sound data go in first, from the copy: encoding long samples never holds the song lock.
    if (!ProjectArchive::addSoundData(*snapshot, temp.archive.c_str(), mode)) {
        report("ERROR: Cannot save - the sound data could not be stored.", 1.0f);
        return false;
    }

    ProjectArchive::reachStep("zip");
    ZIP::Writer archive;
    unsigned long now = 0;
    ZIP::_currenttime(&now);
    if (!archive.open(temp.archive.c_str()) || !archive.add("Module.xml", document.data, document.size, now))
        return false;
    ProjectArchive::reachStep("carry");
    if (mode != SAVE_BUNDLE && !carryOldEntries(target, archive, temp)) return false;
    if (!archive.close()) return false;

    ProjectArchive::reachStep("rename");
    if (!ProjectArchive::replaceFile(temp.archive.c_str(), target.c_str())) {
        report("ERROR: Cannot save to " + target + " (" + std::strerror(errno) + ").", 1.0f);
        return false;
    }
    // The editor's unsaved test reads this checkpoint: the song as written is saved work.
    if (_global && _global->undo) _global->undo->add(&song.patterns[0], "Saved version.");
    return true;
}

namespace {

// Short holds of the song lock, no pointer into the song kept from one to the next. After half
// the budget held in a row the lock is left free for a moment before the next hold: taken again
// at once, it would rarely reach a thread that tries it.
class Holds
{
public:
    explicit Holds(PelornLockable& lock) : lock(lock) {}

    template <class Work> void run(Work&& work)
    {
        if (held >= kRun) {
            std::this_thread::sleep_for(kFree);
            held = {};
        }
        lock.lock(kLockForever);
        const Clock::time_point start = Clock::now();
        work();
        lock.unlock();
        held += Clock::now() - start;
    }
    // step(i) for i in 0..end-1, as many a hold as a fifth of the budget allows.
    template <class Step> void each(int end, Step&& step)
    {
        for (int i = 0; i < end;)
            run([&] {
                const Clock::time_point start = Clock::now();
                do
                    step(i++);
                while (i < end && Clock::now() - start < kShare);
            });
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kShare = std::chrono::microseconds(kSongLockBudgetMicroseconds / 5);
    static constexpr auto kRun = std::chrono::microseconds(kSongLockBudgetMicroseconds / 2);
    static constexpr auto kFree = std::chrono::microseconds(60);
    PelornLockable& lock;
    Clock::duration held{};
};

bool isProjectName(const char* path)
{
    return ProjectArchive::hasExtension(path, ".kv") || ProjectArchive::hasExtension(path, ".zip") ||
           ProjectArchive::hasExtension(path, ".kvu");
}

} // namespace

int Pelorn::readSong(const char* path, PelornModule& s, int moduleKind, bool midiPath,
                     const std::function<int()>& project)
{
    int result = 1;
    bool midi = false;
    if (!std::strchr(path, '.')) {
        s.trackerSpeed = 1;
    } else if (midiPath) {
        result = loadMID(path, &s);
        midi = true;
    } else {
        // Tracker modules by kind: 2 IT, 3 S3M, 4 XM, 5 MOD.
        using Loader = int (Pelorn::*)(const char*, PelornModule*);
        static constexpr Loader kModules[] = {&Pelorn::loadIT, &Pelorn::loadS3M, &Pelorn::loadXM,
                                              &Pelorn::loadMOD};
        const int kind = moduleKind;
        if (kind == 1 || kind == 7) {
            result = project();
            // An export bundle plays at tracker speed; a project keeps what its document says.
            if (kind == 7) s.trackerSpeed = 1;
        } else if (kind >= 2 && kind <= 5) {
            result = (this->*kModules[kind - 2])(path, &s);
            s.trackerSpeed = 1;
            // A module's dynamics are its own: the master compressor would level every song.
            s.compressor = false;
            s.offsetInFrames = true;
            s.ticksInFrames = true;
            // Pan laws by kind: Impulse Tracker's and Scream Tracker's give a centred voice full
            // level on both sides, FastTracker's and ProTracker's half; ProTracker's hard Amiga
            // sides come in to a quarter from each edge, as the module players' default has it.
            // The FastTracker reader chooses by the tracker that wrote the file.
            static constexpr uint8_t kPanLaws[] = {2, 2, 0, 3};
            if (kPanLaws[kind - 2] != 0) s.panLaw = kPanLaws[kind - 2];
        } else if (kind == 6) {
            result = loadMID(path, &s);
            midi = true;
        } else {
            s.trackerSpeed = 1;
        }
    }
    if (midi) {
        s.trackerSpeed = 0;
        // A failed import leaves the song as it was: its effects are not stripped.
        if (result != 0) {
            s.stripMIDIEffects();
            fillMIDIInstruments(s);
        }
    }
    s.order.updateLength();
    for (PelornPattern& p : s.patterns)
        p.tracks.compact();
    return result;
}

int Pelorn::load(const char* path, PelornModule* target)
{
    if (!path) path = "";
    const int moduleKind = std::strchr(path, '.') ? isModule(path) : 0;
    const bool midiPath =
        ProjectArchive::hasExtension(path, ".mid") || ProjectArchive::hasExtension(path, ".smf");
    if (midiPath || moduleKind == 6) ensureLibrary();
    if (target && target != &song) {
        PelornModule& s = *target;
        // A module or MIDI file read into another song (the import window's, a file box's) holds
        // only that song's lock: the render thread keeps the engine's song while the file is read.
        // The readers keep all their state per call, so such imports may run side by side.
        const bool ownLock = (moduleKind >= 2 && moduleKind <= 6) || midiPath;
        PelornLockable& held = ownLock ? static_cast<PelornLockable&>(s) : song;
        halt();
        if (!held.lock(kLoadLockTimeout)) return 0;
        // A project file that is damaged, cut short or holds no document: nothing loaded.
        if (std::strchr(path, '.') && !midiPath && moduleKind == 0 && isProjectName(path)) {
            held.unlock();
            return 0;
        }
        const int result = readSong(path, s, moduleKind, midiPath, [&] { return loadQx(path, &s); });
        held.unlock();
        return result;
    }

    // The engine's own song: the file is read into a song of the load's own with the lock free,
    // which then takes the place of the song in short holds. The song is halted meanwhile; a
    // block between two holds finds a song that is partly the old one and partly the new, every
    // part of it whole.
    halt();
    if (!song.lock(kLoadLockTimeout)) return 0;
    resetNotes();
    song.unlock();
    const bool reads = std::strchr(path, '.') && (midiPath || (moduleKind >= 1 && moduleKind <= 7));
    // A project file that is damaged, cut short or holds no document: nothing loaded, and the
    // song keeps every setting.
    if (!reads && std::strchr(path, '.') && !midiPath && moduleKind == 0 && isProjectName(path)) return 0;

    Holds holds(song);
    int result = 1;
    bool projectNamed = false;
    if (!reads) {
        // No reader: the song stays and plays at tracker speed.
        holds.run([&] {
            song.trackerSpeed = 1;
            song.order.updateLength();
        });
        holds.each(PelornModule::kPatterns, [&](int p) { song.patterns[p].tracks.compact(); });
    } else {
        auto fresh = std::make_unique<PelornModule>(this);
        Channel guitars[2];
        holds.run([&] {
            fresh->instruments.chain = song.instruments.chain;
            fresh->trackerSpeed = song.trackerSpeed;
            fresh->compressor = song.compressor;
            fresh->panLaw = song.panLaw;
            guitars[0] = guitarChannel(0);
            guitars[1] = guitarChannel(1);
        });
        bool document = false;
        result = readSong(path, *fresh, moduleKind, midiPath, [&] {
            CMemoryFile archive;
            if (!archive.open(path)) return 0;
            const int read = readProject(archive, *fresh, guitars, &document);
            projectNamed = read == 2 && !std::strstr(path, "~recovery.kv");
            if (read != 0 && !fresh->order.pitchMode && fresh->order.isEmpty())
                fresh->order.entries[0].layer[0] = 0;
            return read;
        });
        if (result == 0 || ((moduleKind == 1 || moduleKind == 7) && !midiPath && !document)) {
            // Nothing read, or a project without a song in it (a partial read, as it always
            // answered): the song stays as it was, and only the way it plays follows the kind of
            // file.
            holds.run([&] {
                song.trackerSpeed = fresh->trackerSpeed;
                song.compressor = fresh->compressor;
                song.panLaw = fresh->panLaw;
            });
        } else {
            midi.reconnect(&fresh->instruments);
            publishSong(*fresh, guitars);
        }
        // What the song held before is freed here, with the lock free.
        fresh.reset();
    }
    if (projectNamed) {
        std::snprintf(projectPath, sizeof projectPath, "%s",
                      std::strlen(path) < sizeof projectPath ? path : "");
        modulePath[0] = 0;
    } else if (reads && result != 0 && (midiPath || (moduleKind >= 2 && moduleKind <= 6))) {
        // A module's song has no project until it is saved as one: a save of the project read
        // before must not take the module's song.
        projectPath[0] = 0;
        std::snprintf(modulePath, sizeof modulePath, "%s", std::strlen(path) < sizeof modulePath ? path : "");
    }

    // The engine's own state follows the song; the rebuilds work on scratch copies and publish
    // each result in one hold.
    holds.run([&] {
        refreshShared();
        initOutput();
        midi.reconnect(&song.instruments);
        resetTuning();
        refreshLiveChannels();
        updateFrames();
    });
    Library::reloadSynths(this);
    prepareSong(false, nullptr, false);
    preparePatterns(false, nullptr);
    // Notes a block started from a half-loaded song end with the load.
    holds.run([&] { resetNotes(); });
    return result;
}

void Pelorn::publishSong(PelornModule& fresh, const Channel (&guitars)[2])
{
    Holds holds(song);
    holds.run([&] {
        song.copyDocumentSettings(fresh);
        guitarChannel(0) = guitars[0];
        guitarChannel(1) = guitars[1];
    });
    // Instruments, samples and tracks are exchanged, not copied: `fresh` leaves with the old ones.
    PelornInstruments& to = song.instruments;
    PelornInstruments& from = fresh.instruments;
    holds.each(std::min(to.count(), from.count()), [&](int i) { to[i].exchange(from[i]); });
    PelornSample spare;
    holds.each(std::min(to.sampleCount(), from.sampleCount()), [&](int i) {
        PelornSample& live = to.samples()[i];
        PelornSample& read = from.samples()[i];
        if (live.isEmpty() && read.isEmpty()) return;
        spare = std::move(live);
        live = std::move(read);
        read = std::move(spare);
    });
    for (int p = 0; p < PelornModule::kPatterns; ++p)
        holds.run([&] { publishPattern(song.patterns[p], fresh.patterns[p], nullptr); });
}

void Pelorn::ensureLibrary()
{
    if (library.loaded.load(std::memory_order_acquire) && !library.isEmpty()) return;
    bool idle = false;
    if (library.loading.compare_exchange_strong(idle, true)) {
        // The loader stores its slots under the song's lock: while another thread keeps it, the
        // import goes on without the library rather than wait for it.
        const bool free = song.lock(kLoadLockTimeout);
        if (free) song.unlock();
        if (free && library.isEmpty())
            Library::loadLibraryThread(this);
        else
            library.loading.store(false, std::memory_order_release);
        return;
    }
    for (int waited = 0; waited < 3000 && library.loading.load(std::memory_order_acquire); waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Pelorn::fillMIDIInstruments(PelornModule& s)
{
    for (int i = 0; i < PelornModule::kInstruments && i < s.instruments.count(); i++) {
        const PelornInstrument& own = s.instruments[i];
        if (!own.midiOut) continue;
        const bool programmed = own.midiProgram >= 0 && own.midiProgram < Library::kPrograms;
        const char* code = own.midiChannel == 10 ? "DR"
                           : programmed          ? Library::GMLibraryMap[own.midiProgram]
                                                 : nullptr;
        const int n = code ? library.find(code) : -1;
        if (n < 0 || n >= library.count()) continue;
        PelornInstrument filled;
        filled.load(library[n], library.samples(), &s);
        filled.index = own.index;
        s.instruments.store(i, filled);
    }
}

int Pelorn::loadQx(const char* path, PelornModule* target)
{
    CMemoryFile archive;
    if (!path || !archive.open(path)) return 0;
    PelornModule& s = target ? *target : song;
    const int result = loadQx(archive, &s);
    if (result == 2 && &s == &song && !std::strstr(path, "~recovery.kv"))
        std::snprintf(projectPath, sizeof projectPath, "%s",
                      std::strlen(path) < sizeof projectPath ? path : "");
    if (result != 0 && !s.order.pitchMode && s.order.isEmpty()) s.order.entries[0].layer[0] = 0;
    return result;
}

int Pelorn::loadQx(CMemoryFile& archive, PelornModule* target)
{
    PelornModule& s = target ? *target : song;
    Channel guitars[2] = {guitarChannel(0), guitarChannel(1)};
    const int result = readProject(archive, s, guitars, nullptr);
    guitarChannel(0) = guitars[0];
    guitarChannel(1) = guitars[1];
    refresh();
    init();
    return result;
}

int Pelorn::readProject(CMemoryFile& archive, PelornModule& s, Channel (&guitars)[2], bool* document)
{
    CMemoryFile text;
    if (!ZIP::unzip(&archive, &text, "Module.xml")) return 0;
    int result = 1;
    XMLTag tag;
    while (Element::next(text, tag)) {
        if (!Element::opens(tag)) continue;
        // The archive goes along: embedded projects and bundles keep their samples' data in it.
        if (std::strcmp(tag.name, "module") == 0) {
            result = s.load(text, archive, &tag);
            if (document) *document = true;
        } else if (std::strcmp(tag.name, "guitars") == 0 && tag.kind == XMLTag::Open) {
            loadGuitars(text, guitars);
        }
    }

    loadSoundData(archive, s);

    std::string readme;
    if (System::GetPreferencesPath(readme, "~zelktmp.htm")) {
        std::remove(readme.c_str());
        CMemoryFile page;
        if (ZIP::unzip(&archive, &page, "readme.htm")) page.save(readme.c_str());
    }
    return result;
}

namespace {

// The code of a single-sample instrument made for an entry: the character after the entry
// name's first '$', else the first code no single-sample instrument of the song uses.
char sampleCode(const PelornInstruments& set, const char* entry)
{
    if (const char* dollar = std::strchr(entry, '$'); dollar && dollar[1]) return dollar[1];
    return set.unusedSampleCode();
}

int firstEmptySample(const PelornInstruments& set)
{
    const PelornSample* samples = set.samples();
    for (int s = 0; s < set.sampleCount(); s++)
        if (samples[s].isEmpty()) return s;
    return -1;
}

// Points a kept instrument's keys and regions at a reloaded sample; its settings stay.
void pointAt(PelornKeyMap& map, int number)
{
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        const PelornRow* row = map.rows.cell(k);
        const int pitch = row && map.keySample(k) >= 1 ? row->pitch : k;
        map.setKey(k, pitch, number);
        for (auto& r : map.regions[k])
            if (!r.isZero()) r.sample = int16_t(number);
    }
}

} // namespace

void Pelorn::loadSoundData(CMemoryFile& archive, PelornModule& s)
{
    ZIP::List entries;
    if (!ZIP::listFiles(archive, entries)) return;
    // The data of the document's own sample elements were read with them.
    std::unordered_set<std::string> embedded;
    ZIP::List elements;
    if (ZIP::listSamples(archive, elements))
        for (const auto& e : elements)
            embedded.insert(lowered(e.name));
    PelornInstruments& set = s.instruments;
    for (const auto& e : entries) {
        const char* name = e.name;
        if (!name[0] || isSample(name) == 0 || embedded.count(lowered(name))) continue;
        const int found = set.findSample(name);
        CMemoryFile data;
        if (!ZIP::unzip(&archive, &data, name)) continue;
        // Only WAV data and sample archives make instruments; FLAC data reload only into the
        // single-sample instrument that wrote them. Anything else touches no slot.
        const int kind = isSample(data);
        data.seek(0);
        if (kind != 1 && kind != 2 && !(kind == 3 && found >= 0)) continue;
        const int slot = found >= 0 ? found : set.firstEmpty();
        if (slot < 0 || slot >= PelornModule::kInstruments) {
            report("ERROR: Maximum instrument capacity reached.", 1.0f);
            continue;
        }
        const int free = firstEmptySample(set);
        if (free < 0) {
            report("ERROR: Maximum sample capacity reached.", 1.0f);
            continue;
        }
        PelornSample& sample = set.samples()[free];
        int result = 0;
        if (kind == 1)
            result = sample.loadWAV(data);
        else if (kind == 2)
            result = sample.loadQx(data, 0);
        else
            result = sample.data.loadFLAC(data) ? PelornSample::Loaded : PelornSample::Unreadable;
        if (result != PelornSample::Loaded) {
            sample.reset();
            continue;
        }
        sample.fillLoopEnds();
        sample.setName(name);
        sample.data.filename = name;
        if (sample.data.length == 0)
            report("WARNING: Corrupt sample (zero length) - " + std::string(name), 0.0f);

        PelornInstrument& in = set[slot];
        if (found >= 0) {
            pointAt(in.keyMap, free + 1);
        } else {
            in.clear();
            in.keyMap.reset(free + 1);
        }
        in.setName(name);
        in.category = "User Samples";
        if (in.label[0] != '$') {
            const char code = sampleCode(set, name);
            in.label[0] = '$';
            in.label[1] = code;
            in.label[2] = 0;
        }
    }
}

} // namespace Qx
