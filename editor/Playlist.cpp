/*
 * Reads a show and steps through it. load turns the XML into entries with their actions, playVideo
 * builds a fixed pair, and tick then answers one signal at a time, setting waits that later calls
 * count down in silence. An entry with a song goes Show, song path, Hide, Play, then Stop on each
 * tick. tick does not advance index: the caller has to do that and call restartEntry.
 */
#include "editor/Playlist.h"

#include "base/MemoryFile.h"
#include "base/Video.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace Qx {

namespace {

// Distinct texts, so that the markers differ from each other and from any path.
constexpr char kShow[] = "<show>";
constexpr char kHide[] = "<hide>";
constexpr char kPlay[] = "<play>";
constexpr char kStop[] = "<stop>";
constexpr char kWait[] = "<wait>";
constexpr char kEnd[] = "<end>";

constexpr uint32_t kCardColours[8] = {0x00000000, 0x708090FF, 0x809070FF, 0x908070FF,
                                      0x907080FF, 0x807090FF, 0x909070FF, 0x609090FF};

double wallSeconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) + double(now.tv_usec) * 1e-6;
}

} // namespace

const PelornModule::Playlist::Signal PelornModule::Playlist::Show = kShow;
const PelornModule::Playlist::Signal PelornModule::Playlist::Hide = kHide;
const PelornModule::Playlist::Signal PelornModule::Playlist::Play = kPlay;
const PelornModule::Playlist::Signal PelornModule::Playlist::Stop = kStop;
const PelornModule::Playlist::Signal PelornModule::Playlist::Wait = kWait;
const PelornModule::Playlist::Signal PelornModule::Playlist::End = kEnd;
double (*PelornModule::Playlist::clock)() = &wallSeconds;

bool PelornModule::Playlist::cardColour(int32_t i, uint32_t& out)
{
    if (i < 0 || i > 7) return false;
    out = kCardColours[i];
    return true;
}

bool PelornModule::Playlist::load(const char* path)
{
    state = 3;
    if (!path || !path[0]) return false;
    CMemoryFile data;
    if (!data.open(path)) return false;
    const char* slash = std::strrchr(path, '/');
    std::string folder;
    if (slash) {
        folder.assign(path, size_t(slash - path));
    } else {
        // A list named without a folder lies in the current one, and so do its songs.
        char here[4096];
        folder = getcwd(here, sizeof here) ? here : ".";
    }
    return load(data, folder);
}

bool PelornModule::Playlist::load(CMemoryFile& data, const std::string& folder)
{
    state = 3;
    XMLTag tag;
    bool found = false;
    while (!found && Element::next(data, tag))
        found =
            std::strcmp(tag.name, "playlist") == 0 && (tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty);
    if (!found) return false;

    Entry entry;
    bool inFile = false;
    auto readEntry = [&](const XMLTag& t) {
        entry = Entry{};
        entry.style = 0;
        if (const char* p = t.find("path")) {
            // For "/show/a.kvy" the folder is "/show", so "b.kv" becomes "/show/b.kv"; a path with
            // a separator is taken as it stands, and an empty one stays empty.
            const bool hasFolder = std::strchr(p, '/') || std::strchr(p, '\\');
            entry.path = hasFolder || !p[0] ? std::string(p) : folder + "/" + p;
        }
        if (const char* c = t.find("caption")) entry.caption = c;
        if (const char* l = t.find("tagline")) entry.tagline = l;
        if (const char* c = t.find("colour")) entry.colour = std::atoi(c);
    };
    while (Element::next(data, tag)) {
        const bool opening = tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty;
        if (std::strcmp(tag.name, "file") == 0) {
            if (opening) {
                if (inFile) entries.push_back(entry); // an unclosed entry ends at the next
                readEntry(tag);
                inFile = tag.kind == XMLTag::Open;
                if (!inFile) entries.push_back(entry);
            } else if (inFile) {
                entries.push_back(entry);
                inFile = false;
            }
            continue;
        }
        if (!inFile || !opening || std::strcmp(tag.name, "action") != 0) continue;
        const char* time = tag.find("time");
        // An action without a time is dropped. code wins over command, and command over x and y; a
        // position needs one of the two, and the other becomes 0.
        if (!time) continue;
        Action action;
        action.time = std::atof(time);
        if (const char* code = tag.find("code")) {
            action.kind = Action::Code;
            action.text = code;
        } else if (const char* command = tag.find("command")) {
            action.kind = Action::Command;
            action.text = command;
        } else {
            const char* x = tag.find("x");
            const char* y = tag.find("y");
            if (!x && !y) continue;
            action.kind = Action::Position;
            action.x = x ? std::atoi(x) : 0;
            action.y = y ? std::atoi(y) : 0;
        }
        entry.actions.push_back(std::move(action));
    }
    if (inFile) entries.push_back(entry); // cut short: what was read counts
    // New entries are appended, yet the show restarts from the very first one, even if an earlier
    // load added it. A playlist without entries still returns true.
    if (!entries.empty()) {
        index = next = 0;
        wait = elapsed = start = 0.0;
        state = 0;
        lastCount = -1.0;
    }
    return true;
}

double PelornModule::Playlist::span(double seconds)
{
    // While a video is exported a wait counts frames: 17 seconds at 25 frames per second become
    // 425.
    return Video::FPS != 0 ? seconds * Video::FPS : seconds;
}

const PelornModule::Playlist::Entry* PelornModule::Playlist::current() const
{
    return index >= 0 && index < int32_t(entries.size()) ? &entries[size_t(index)] : nullptr;
}

PelornModule::Playlist::Signal PelornModule::Playlist::tick(std::vector<Action>* due)
{
    if (entries.empty()) return nullptr;
    const double now = clock();
    // The tick that uses up the wait still answers null; the next signal comes one tick later. On
    // the wall clock the first waiting tick only notes the time, and later ones subtract what
    // passed since the previous tick.
    if (wait > 0) {
        if (Video::FPS != 0) {
            wait -= 1;
        } else {
            if (lastCount >= 0) wait -= now - lastCount;
            lastCount = now;
        }
        return nullptr;
    }
    lastCount = -1.0;
    auto setWait = [&](double seconds) { wait = span(seconds); };
    const Entry* entry = current();
    auto takeDue = [&](double until) {
        if (!entry) return;
        // Stops at the first action not yet due, so list order matters: with times 5 and 2, the
        // second also waits until 5 s. next keeps an action from being handed out twice.
        while (next >= 0 && next < int32_t(entry->actions.size()) &&
               entry->actions[size_t(next)].time <= until) {
            if (due) due->push_back(entry->actions[size_t(next)]);
            ++next;
        }
    };
    switch (state) {
    case 0:
        elapsed = 0;
        // Past the last entry the show is over.
        if (!entry) {
            state = 7;
            return End;
        }
        file = entry->path;
        // An intro entry answers Show twice: here, leaving state 1, and again after the 10 s wait
        // as the title card. Other entries fall straight through to the card.
        if (entry->style & Entry::kIntro) {
            setWait(10);
            state = 1;
            return Show;
        }
        [[fallthrough]];
    case 1:
        setWait(2);
        state = file.empty() ? 6 : 2;
        return Show;
    case 2:
        setWait(17);
        state = 3;
        // Points into the member file, not into the entry, so it stays valid when the caller
        // clears the entries.
        return file.c_str();
    case 3:
        // Actions at time 0 or earlier are handed out with the card still up. The waits of 2, 17
        // and 2 s put Play about 21 s after the title card.
        takeDue(0.0);
        setWait(2);
        state = 4;
        return Hide;
    case 4:
        state = 5;
        start = now;
        wait = elapsed = 0;
        return Play;
    case 5:
        elapsed = now - start;
        takeDue(elapsed);
        return Stop;
    case 6:
        return Wait;
    case 7:
        return End;
    default:
        return nullptr;
    }
}

void PelornModule::Playlist::playVideo()
{
    clear();
    Entry title;
    title.path = "*";
    title.caption = "Quorvalen";
    title.tagline = "Music that plays itself, written as it plays";
    // 0x89 contains kIntro and kPlayWithCard; 0x1E below contains kCredits and kPlayWithCard, and
    // its empty path leads to state 6.
    title.style = 0x89;
    Entry credits;
    credits.style = 0x1E;
    entries = {title, credits};
    index = next = 0;
    wait = elapsed = start = 0.0;
    state = 0;
}

void PelornModule::Playlist::clear()
{
    entries.clear();
    restartEntry();
    index = -1;
    // Has to follow restartEntry, which sets wait to 0.
    wait = -1.0;
}

void PelornModule::Playlist::restartEntry()
{
    next = 0;
    wait = 0.0;
    elapsed = 0.0;
    start = 0.0;
    state = 0;
    lastCount = -1.0;
}

} // namespace Qx
