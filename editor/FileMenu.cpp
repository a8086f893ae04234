// The toolbar's File menu with the recent files, the instrument menu by category, and the
// editor's current instrument and sample.
#include "base/IPlugin.h"
#include "base/System.h"
#include "editor/EditorPage.h"
#include "editor/Menu.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "ui/PelornUI.h"
#include "ui/Treeview.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

namespace Qx {

namespace {

// Menu entries travel as integer ids: buildFileMenu puts them into the list and fileMenu turns the
// chosen one back into an action, recent files being offsets from kRecentFile. The instrument list
// uses one-based instrument numbers as ids, with 0 for none and negative ids for headings.
// Choosing an instrument by number may move the current sample, and choosing a sample may move the
// current instrument, so that the two belong together where the song allows it. The table here
// fixes the order of the standard categories, a dash being a separator.
const char* const kDefaultCategories[] = {
    "Keyboard",    "Guitar / Bass",   "Strings",          "Woodwind",           "Brass",      "Orchestral",
    "Vocal",       "Electronic",      "Tuned Percussion", "Drums / Percussion", "Drum Loops", "-",
    "Synthesiser", "Physical Models", "External / MIDI",
};

// Ids of the instrument menu's headings and separators: below every instrument number.
constexpr int kHeadingId = -1;

} // namespace

// Rebuilds the list from nothing on each call, so the recent files and the stand-alone entries
// match the present state. Headings and separators share kHeadingId, which fileMenu has no case
// for.
void PelornEditor::buildFileMenu(PelornDropList& list)
{
    list.clear();
    const bool standAlone = isStandAlone();
    Menu menu;
    menu.add(FileNew, "New (\u2318N)");
    menu.add(FileOpen, "Open... (\u2318O)");
    menu.add(FileSave, "Save/Update (\u2318S)");
    menu.add(FileSaveAs, "Save As... (\u21e7\u2318S)");
    menu.add(kHeadingId, "-");
    menu.add(FileImport, "Import...");
    auto* exports = new Menu;
    exports->add(FileExportAudio, "... to Audio");
    exports->add(FileExportUnity, "... to Unity");
    menu.add(kHeadingId, "Export...", "", exports);
    if (standAlone) {
        auto* install = new Menu;
        install->add(FileInstallAU, "AudioUnit");
        install->add(FileInstallVST, "VST");
        auto* settings = new Menu;
        settings->add(FileAudioSettings, "Audio...");
        settings->add(kHeadingId, "-");
        settings->add(kHeadingId, "Install Quorvalen Plugin", "", install);
        menu.add(kHeadingId, "-");
        menu.add(kHeadingId, "Settings", "", settings);
    }
    list.addItems(menu);
    if (!recentFiles.empty()) {
        list.addItem(kHeadingId, "", "-");
        int k = 0;
        // The id carries the position in recentFiles, since the label is a shortened path: the
        // third file gets kRecentFile + 2, and fileMenu hands 2 to loadRecent. The menu must be
        // rebuilt when the list changes, or the positions no longer match.
        for (const std::string& path : recentFiles) {
            const std::string label = System::File::GetShortPath(path.c_str());
            list.addItem(kRecentFile + k++, "", label.c_str());
        }
    }
    if (standAlone) {
        list.addItem(kHeadingId, "", "-");
        list.addItem(FileQuit, "", "Quit (\u2318Q)");
    }
}

void PelornEditor::fileMenu(int id)
{
    switch (id) {
    case FileNew:
        newModule();
        break;
    case FileOpen:
        loadModule();
        break;
    case FileSave:
        saveModule(false);
        break;
    case FileSaveAs:
        saveModule(true);
        break;
    case FileImport:
        import();
        break;
    case FileExportAudio:
        setExporting(1);
        break;
    case FileExportRaw:
        if (engine && engine->exportMode != 3) engine->setExporting(3);
        break;
    case FileExportUnity:
        saveUnity();
        break;
    // The engine is initialised after the host command returns, and also when there is no plugin
    // to ask.
    case FileAudioSettings:
        if (plugin) plugin->host(IHost::Command(3), 0, 0.0f);
        if (engine) engine->init();
        break;
    // Three entries share one call and differ in the host command number: 7 for the AudioUnit, 8
    // for the VST, 9 for quitting.
    case FileInstallAU:
    case FileInstallVST:
    case FileQuit:
        if (plugin)
            plugin->host(IHost::Command(id == FileInstallAU ? 7 : id == FileInstallVST ? 8 : 9), 0, 0.0f);
        break;
    default:
        if (id >= kRecentFile) loadRecent(id - kRecentFile);
        break;
    }
}

// Takes a zero-based position in recentFiles; one outside the list is ignored. A refused
// confirmation returns before anything is deleted or removed.
void PelornEditor::loadRecent(int n)
{
    if (n < 0 || n >= int(recentFiles.size())) return;
    if (!confirmOpen(false)) return;
    std::string temp;
    if (System::GetPreferencesPath(temp, "~zelktmp.htm")) std::remove(temp.c_str());
    auto it = std::next(recentFiles.begin(), n);
    // Copied before the erase, which destroys the string the iterator points at.
    const std::string path = *it;
    recentFiles.erase(it);
    loadModule(path.c_str(), false);
}

void PelornEditor::updateInstrumentMenu()
{
    if (patternEditor) updateInstrumentMenu(patternEditor->instrumentMenu(), instrument);
}

// Works in two stages: first the ordered category names are collected, then the list is filled
// with a node for each name and the instruments are hung under them. Without a song or a list the
// old entries stay.
void PelornEditor::updateInstrumentMenu(PelornDropList* list, int current)
{
    if (!song || !list) return;
    std::vector<std::string> categories(std::begin(kDefaultCategories), std::end(kDefaultCategories));
    bool imported = false, user = false;
    // Finds out which of the two extra headings is needed: a label starting with '$' counts as a
    // user sample, any other filled instrument as imported.
    for (int n = 0; n < PelornModule::kInstruments; ++n) {
        const PelornInstrument& in = song->instrument(n);
        if (in.isEmpty()) continue;
        (in.label[0] == '$' ? user : imported) = true;
    }
    if (imported || user) {
        categories.push_back("-");
        if (imported) categories.push_back("Imported Instruments");
        if (user) categories.push_back("User Samples");
    }
    // Categories that the instruments name themselves follow in slot order, each added once
    // because the search also sees those appended before.
    for (int n = 0; n < kInstrumentSlots; ++n) {
        const PelornInstrument& in = song->instrument(n);
        if (!in.isEmpty() && std::find(categories.begin(), categories.end(), in.category) == categories.end())
            categories.push_back(in.category);
    }

    list->clear();
    list->addItem(0, "00: (no instrument)", "00: (no instrument)");
    list->addItem(kHeadingId, "-", "-");
    std::map<std::string, Tree*> headings;
    int heading = kHeadingId;
    for (const std::string& c : categories) {
        // Counts down before use, so each category node gets its own id: "Keyboard" is -2, "Guitar
        // / Bass" -3. Separators use up an id too but stay out of the map, so no instrument is
        // filed under one.
        Tree* node = list->addItem(--heading, c.c_str(), c.c_str());
        if (c != "-") headings.emplace(c, node);
    }
    for (int n = 0; n < kInstrumentSlots; ++n) {
        const PelornInstrument& in = song->instrument(n);
        if (in.isEmpty()) continue;
        char text[64];
        // The precision limits the label to two characters. The buffer holds 63 bytes and the
        // terminator, so after a prefix such as "07: " a name is cut at 59 bytes.
        std::snprintf(text, sizeof text, "%.2s: %s", in.label, in.trimmedName().c_str());
        auto h = headings.find(in.category);
        // The instrument number is the id, so that the page selects an entry by its instrument.
        list->addItem(n + 1, text, text, h == headings.end() ? nullptr : h->second);
    }
    // Selected last, because clearing the list removed the entry that was current.
    list->setCurrent(current);
    list->setDirty(true);
}

// Instrument numbers start at 1; 0 means no instrument and is accepted while page 1 is current.
// False means the number was refused, while choosing the present instrument again still returns
// true and still checks the sample.
bool PelornEditor::setCurrentInstrument(int n, bool)
{
    if (n > kInstrumentSlots || (n < 1 && !(n == 0 && currentPage == 1))) return false;
    const bool changed = n != instrument;
    if (changed) {
        if (patternEditor) patternEditor->panel()->setCurrentInstrument(n);
        instrument = n;
        if (page && patternEditor && page != patternEditor->panel()) page->setDirty(true);
    }
    if (n < 1 || !song) return true;
    // The map's keys are sample numbers. A current sample that the instrument uses is kept;
    // otherwise the one with order 0 takes over. With sample 5 current and a map of 3 to 1 and 8
    // to 0, the sample becomes 8. If none qualifies, the sample stays.
    std::map<int, int> used;
    song->instrument(n - 1).getSampleMap(used);
    if (used.count(sample)) return true;
    for (const auto& [number, order] : used)
        if (order == 0 && number >= 1 && number <= kSamples) sample = number;
    return true;
}

// Looks the instrument up by its code and stores the zero-based slot plus one. The current sample
// is left as it is.
bool PelornEditor::setCurrentInstrument(const char* code)
{
    if (!song || !code) return false;
    const int i = song->instruments.find(code);
    if (i < 0 || i >= kInstrumentSlots) return false;
    if (i + 1 != instrument) {
        if (patternEditor) patternEditor->panel()->setCurrentInstrument(i + 1);
        instrument = i + 1;
    }
    return true;
}

// The sample is set even without a song; the instrument then follows if the present one does not
// use it.
void PelornEditor::setCurrentSample(int n, bool)
{
    if (n < 1 || n > kSamples) return;
    sample = n;
    if (!song) return;
    // The range check comes first because the current instrument may be 0, which would index slot
    // -1.
    auto uses = [&](int number) {
        if (number < 1 || number > kInstrumentSlots) return false;
        std::map<int, int> used;
        song->instrument(number - 1).getSampleMap(used);
        return used.count(n) != 0;
    };
    int found = 0;
    // Search order: the current instrument, the one numbered like the sample, then the lowest of 1
    // to 99. Sample 120 with instrument 4 current tries 4, then 99, then 1, 2, 3, 5 and on. When
    // nothing matches, found stays 0 and the instrument is kept.
    const int second = n > 99 ? 99 : n;
    if (uses(instrument))
        found = instrument;
    else if (uses(second))
        found = second;
    else
        for (int k = 1; k <= 99 && !found; ++k)
            if (k != instrument && k != second && uses(k)) found = k;
    if (found && found != instrument) {
        if (patternEditor) patternEditor->panel()->setCurrentInstrument(found);
        instrument = found;
    }
}

} // namespace Qx
