// The instrument editor's whole-instrument operations: clearing, saving as an instrument archive,
// loading from files, songs, archive entries, SoundFont presets and sample files, opening and
// closing the libraries, and exchanging two instruments with their notes.
#include "panels/PelornInstrumentListUI.h"

#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstruments.h"
#include "model/FileKind.h"
#include "model/PelornModule.h"
#include "model/Zip.h"
#include "panels/PelornEnvelopeGraph.h"
#include "panels/PelornSampleListUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/VSTMainFrame.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace Qx {

namespace {

// Runs the operations that replace, store or exchange whole instruments and that move the panel
// between its pages. Loading passes from loadInstrument, which splits the path at "::" and settles
// where the data comes from, to loadFile, which reads it into the caller's instrument, and then to
// loadOutcome, which reports the result and may reset the view. Clearing and swapping change the
// song's own slots and depend on its lock. Instrument numbers count from 1, with 0 for no
// instrument, while the song's arrays are indexed one lower.
constexpr int kYes = 6;
constexpr int kNoYes = 4;
// A container path of this many bytes or more is refused before its file type is tested, so 1023
// is the longest that passes.
constexpr size_t kContainerLimit = 1024;
constexpr int kSongInstruments = PelornModule::kInstruments;

// Does nothing while there is no global object, so callers need no check of their own.
void post(const std::string& text, Listener::Type type, float value)
{
    if (_global) _global->notify(text, type, value);
}

void error(const char* text)
{
    post(std::string("ERROR: ") + text, Listener::Message, 1.0f);
}

constexpr const char* kCorruptInstrument = "Corrupt or unsupported instrument file.";

// The decimal number of a song entry; 0 for anything but digits, or too many of them.
int entryNumber(const std::string& entry)
{
    // Four digits at most keep n within 9999. "0012" gives 12, while "12a" and "12345" give 0,
    // which loadInstrument refuses as below 1.
    if (entry.empty() || entry.size() > 4) return 0;
    int n = 0;
    for (char c : entry) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Compares from the last dot on and ignores case, so "Pad.KVI" has the extension ".kvi"; the
// argument must include its dot.
bool hasExtension(const std::string& path, const char* extension)
{
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot, extension) == 0;
}

std::string nameOf(const PelornInstrument& in)
{
    return in.trimmedName();
}

} // namespace

void PelornInstrumentListUI::refreshToolbarMenu()
{
    // Without an editor or its pattern editor there is no menu to refill, so the operations can
    // call this at their end unconditionally.
    if (editor && owner()->patternEditor)
        owner()->updateInstrumentMenu(owner()->patternEditor->instrumentMenu(), 0);
}

// ---- new and save -------------------------------------------------------------------------------

void PelornInstrumentListUI::newInstrument()
{
    // Any answer but yes returns before the slot is even looked up.
    if (prompt("This will erase the current instrument. Are you sure?", "New Instrument...", kNoYes) != kYes)
        return;
    const int n = currentInstrument();
    PelornInstrument* target = n >= 1 && n <= kSongInstruments ? slot(n) : nullptr;
    if (target && song) {
        // Cleared aside, so that the lock is held only for the exchange.
        PelornInstrument cleared;
        cleared.index = target->index;
        cleared.clear();
        // The message depends on the commit's result; a commit that fails leaves no message, and
        // only the menu is refreshed.
        if (commitInstrument(*song, *target, cleared, kLockTimeout))
            post("Instrument cleared.", Listener::Message, 0.0f);
    }
    refreshToolbarMenu();
}

void PelornInstrumentListUI::saveInstrument()
{
    IFrame* root = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    std::unique_ptr<VSTGUI::CNewFileSelector> selector(
        VSTGUI::CNewFileSelector::create(root, VSTGUI::CNewFileSelector::kSelectSaveFile));
    // Stays empty when there is no selector, when the dialog is dismissed or when nothing is
    // selected; all three end as a cancelled save.
    std::string chosen;
    if (selector) {
        selector->setTitle("Save Instrument...");
        // The dialog opens where instruments were last saved, the folder this save updates.
        if (editor && owner()->instrumentFolder[0]) selector->setInitialDirectory(owner()->instrumentFolder);
        selector->setDefaultExtension(VSTGUI::CFileExtension("Quorvalen Instrument", "kvi"));
        if (selector->runModal() && selector->getNumSelectedFiles() > 0 && selector->getSelectedFile(0))
            chosen = selector->getSelectedFile(0);
    }
    // The dialog is destroyed before the saving starts. The path outlives it because chosen holds
    // a copy of the characters.
    selector.reset();
    if (chosen.empty()) {
        post("Saving cancelled.", Listener::Status, 0.0f);
    } else {
        post("Saving instrument...", Listener::Status, 0.0f);
        redraw();
        const int n = currentInstrument();
        const PelornInstrument& in = instrumentAt(n ? n : 1);
        const PelornSample* samples = song ? song->instruments.getSamplesPtr(n - 1) : nullptr;
        // A missing instrument is recognised by the address of NO_INSTRUMENT, as a reference
        // cannot be null. Without a song samples is null, and that ends in the error as well.
        if (samples && &in != &NO_INSTRUMENT && in.saveRV(chosen.c_str(), samples, 0))
            post("Instrument '" + nameOf(in) + "' saved successfully.", Listener::Status, -1.0f);
        else
            error("Saving failed.");
        // The folder keeps its trailing slash: "/music/pads/a.kvi" stores "/music/pads/". This
        // happens after a failed save too, and snprintf cuts a path that exceeds kFolderSize.
        const size_t slash = chosen.rfind('/');
        if (editor && slash != std::string::npos && slash + 1 >= 3)
            std::snprintf(owner()->instrumentFolder, PelornEditor::kFolderSize, "%s",
                          chosen.substr(0, slash + 1).c_str());
    }
    refreshToolbarMenu();
    redraw();
}

// ---- load ---------------------------------------------------------------------------------------

void PelornInstrumentListUI::resetView()
{
    sampleEditor->mode = 0;
    sampleEditor->setDirty(true);
    // The library test and previousTab both need the old tab, so tab becomes 0 only after them.
    // The samples tab is not remembered, which leaves previousTab on the page used before it.
    if (tab == kLibraryTab) setFocus(char(0));
    if (tab != kSamplesTab) previousTab = tab;
    tab = 0;
    followTab(0);
    checkCursor();
    View::setDirty(true);
}

// Reads file, but takes the extension and the visible name from named; the two differ for an entry
// extracted from an archive. kind tells the caller what was recognised, and if it is still 0,
// loadOutcome reports a corrupt file whatever the result is.
int PelornInstrumentListUI::loadFile(const char* file, const char* named, PelornInstrument& instrument,
                                     int& kind)
{
    PelornSample* samples = song ? song->instruments.samples() : nullptr;
    if (!samples) return 0;
    kind = isInstrument(file);
    // An instrument archive by its name that holds no instrument (or is cut short) is still
    // read: its loader then answers that nothing was found.
    if (kind == 0 && (hasExtension(named, ".kvi") || hasExtension(named, ".zip"))) kind = 1;
    switch (kind) {
    case 3:
        return int(instrument.loadSF2(file, samples, -1));
    case 2: {
        // Regions whose sample files are all missing make an instrument that plays nothing: that
        // is no instrument found, and the instrument stays as it was.
        PelornInstrument scratch(instrument);
        const int result = int(scratch.loadSFZ(file, samples));
        std::map<int, int> used;
        scratch.getSampleMap(used);
        if (result == PelornInstrument::Loaded && used.empty()) return PelornInstrument::Failed;
        // Only a successful load reaches the exchange; after other results the scratch copy is
        // dropped and the caller's instrument is untouched.
        if (result == PelornInstrument::Loaded) instrument.exchange(scratch);
        return result;
    }
    case 1:
        return instrument.loadRV(file, samples, 0);
    default:
        break;
    }
    if (isSample(file) == 0) return 0;
    // A sample file makes a single-sample instrument of the first free slot.
    PelornSample loaded;
    if (loaded.load(file) != PelornSample::Loaded) return 0;
    const int count = song->instruments.sampleCount();
    int free = 0;
    while (free < count && !samples[free].isEmpty())
        ++free;
    // The search stops at the first empty slot: with 0 and 1 in use and 2 empty, free is 2.
    // Reaching count means that none is empty.
    if (free == count) return PelornInstrument::NoRoom;
    // An entry "drums/kick.wav" names the sample "kick.wav", whatever the extracted file is
    // called.
    const std::string name = named;
    const size_t slash = name.find_last_of('/');
    loaded.data.filename = slash == std::string::npos ? name : name.substr(slash + 1);
    loaded.setName(loaded.data.filename.c_str());
    PelornSample replaced;
    if (!commitSample(*song, free, std::move(loaded), kLockTimeout, replaced)) return 0;
    // Set only after the commit, so a sample that could not be stored leaves kind at 0 and counts
    // as an error.
    kind = 1;
    // A single-sample instrument, so that a project save stores its sound file with it.
    char label[3] = {};
    // The label is saved before the assignment below replaces the instrument's content. Loading
    // over a single-sample instrument thus keeps its label, and otherwise a '$' with an unused
    // code is made.
    if (instrument.isSingleSample()) std::memcpy(label, instrument.label, sizeof label);
    instrument = samples[free];
    instrument.setName(samples[free].name);
    instrument.category = "User Samples";
    if (!label[0]) {
        label[0] = '$';
        label[1] = song->instruments.unusedSampleCode();
    }
    std::memcpy(instrument.label, label, sizeof label);
    return PelornInstrument::Loaded;
}

// Turns a loader's result into a message and returns true only for a loaded instrument, which also
// gets a label if it has none. A result that matches none of the tests returns false without a
// message.
bool PelornInstrumentListUI::loadOutcome(int kind, int result, PelornInstrument& instrument, bool keepView)
{
    if (kind == 0 || result < PelornInstrument::Loaded) {
        error(kCorruptInstrument);
    } else if (result == PelornInstrument::Failed) {
        error("No instruments found in file.");
    } else if (result == PelornInstrument::Loaded) {
        labelIfEmpty(instrument);
        post("Instrument '" + nameOf(instrument) + "' loaded successfully.", Listener::Status, -1.0f);
        if (!keepView) resetView();
        return true;
    }
    return false;
}

void PelornInstrumentListUI::loadInstrument(const char* path, PelornInstrument& instrument, bool keepView)
{
    if (!path) return;
    post("Loading instrument...", Listener::Status, 0.0f);
    redraw();

    // The first "::" parts container and entry: "/a/bank.zip::lead.kvi" gives "/a/bank.zip" and
    // "lead.kvi". A path without it is read as a plain file.
    const char* split = std::strstr(path, "::");
    int kind = 0;
    if (!split) {
        const int result = loadFile(path, path, instrument, kind);
        loadOutcome(kind, result, instrument, keepView);
    } else {
        const std::string container(path, size_t(split - path));
        const std::string entry(split + 2);
        if (container.size() >= kContainerLimit) {
            error(kCorruptInstrument);
        } else if (isModule(container.c_str())) {
            // Entries of a song count from 1, so "12" reads index 11. The data comes from the song
            // the file box holds, not from the container path, so that song must be open there.
            const int number = entryNumber(entry);
            PelornModule* source = fileBox ? fileBox->getSong() : nullptr;
            if (!source || number < 1 || number > kSongInstruments) {
                error(kCorruptInstrument);
            } else if (instrument.load(source->instrument(number - 1),
                                       source->instruments.getSamplesPtr(number - 1), song) == 2) {
                labelIfEmpty(instrument);
                post("Instrument " + entry + " loaded successfully.", Listener::Status, -1.0f);
                if (!keepView) resetView();
            }
        } else if (isArchive(container.c_str())) {
            // A unique file of the entry's own extension beside the archive: a ".kvi" entry is
            // then known by its extension, and no name in the archive picks the file written.
            ExtractedFile file{PelornSampleListUI::extractionName(container, entry)};
            if (file.path.empty() || entry.empty() ||
                !ZIP::unzip(container.c_str(), file.path.c_str(), entry.c_str())) {
                error(kCorruptInstrument);
            } else {
                const int result = loadFile(file.path.c_str(), entry.c_str(), instrument, kind);
                loadOutcome(kind, result, instrument, keepView);
            }
        } else if (!hasExtension(container, ".sf2")) {
            error("Corrupt or unsupported sample file.");
        } else {
            // The loader receives the whole path with "::" and the preset; the container part
            // served only to check the extension.
            const int result = loadFile(path, path, instrument, kind);
            loadOutcome(kind, result, instrument, keepView);
            post("Loading instrument(s)... completed.", Listener::Status, -1.0f);
        }
    }

    // Runs after a failed load too, and then fits the graph to whatever the instrument holds.
    if (PelornEnvelopeGraph2* g = graph()) g->zoomToFit(instrument.envelopes);
    refreshToolbarMenu();
    redraw();
}

// ---- libraries ----------------------------------------------------------------------------------

void PelornInstrumentListUI::showLibrary(bool show)
{
    const int n = currentInstrument(), s = currentSampleEntry();
    if (n == 0 || s == PelornNameList::kMIDIRow) return;
    // On a sample entry the library is a mode of the sample editor, shown on the samples tab with
    // mode 1. On an instrument entry it is a tab of this panel, handled further down.
    if (s != 0) {
        if (!show) {
            previousTab = 0;
            setFocus(char(0));
        }
        if (tab == kLibraryTab) sampleEditor->mode = 1;
        if (tab != kSamplesTab) previousTab = tab;
        tab = kSamplesTab;
        followTab(kSamplesTab);
        checkCursor();
        View::setDirty(true);
        if (show) setFocus(char(1));
        sampleEditor->mode = show ? 1 : 0;
        sampleEditor->setFocus(char(show ? 1 : 0));
        sampleEditor->setDirty(true);
        return;
    }
    if (show) {
        if (tab == kLibraryTab) {
            previousTab = kLibraryTab;
        } else if (!(tab == kSamplesTab && sampleEditor->mode == 1)) {
            setFocus(char(1));
            if (tab != kSamplesTab) previousTab = tab;
        }
        tab = kLibraryTab;
        checkCursor();
        View::setDirty(true);
        setFocus(char(1));
        return;
    }
    resetView();
    setFocus(char(0));
}

// ---- swap ---------------------------------------------------------------------------------------

void PelornInstrumentListUI::swapInstruments(int a, int b, bool renumber)
{
    const bool valid = a >= 1 && a <= kSongInstruments && b >= 1 && b <= kSongInstruments && a != b;
    // One hold for the records and every pattern: a block never plays half the renumbering.
    if (valid && song && song->lock(kLockTimeout)) {
        song->instruments[a - 1].exchange(song->instruments[b - 1]);
        // Without renumbering, the patterns keep their numbers and so play the other instrument
        // from now on.
        if (renumber) {
            int table[kSongInstruments];
            std::fill(std::begin(table), std::end(table), -1);
            // Swapping 2 and 5 sets table[1] to 4 and table[4] to 1; the other entries stay -1.
            table[a - 1] = b - 1;
            table[b - 1] = a - 1;
            for (int p = 0; p < PelornModule::kPatterns; ++p)
                song->patterns[p].remapInstruments(table, kSongInstruments);
        }
        song->unlock();
    }
    refreshToolbarMenu();
}

} // namespace Qx
