// What the editor shell asks of the pattern editor page, and the maker through which the shell
// builds the page.
#include "pattern/PelornPatternEditorUI.h"

#include "engine/Pelorn.h"
#include "model/PelornRow.h"

#include <cstring>

namespace Qx {

// Lends out the dialog's own history by address, so the pointer is null while there is no dialog
// and must not be kept longer than the dialog lives.
class Undo* PelornPatternEditorUI::undoHistory()
{
    return undoDialog ? &undoDialog->history : nullptr;
}

bool PelornPatternEditorUI::gridCommand(PELORN_COMMAND command)
{
    // The dispatcher takes a subrow along with the command. This one is local and gone on return,
    // so callers learn nothing but the bool.
    PelornSubrow scratch;
    return grid().dispatcher(command, scratch);
}

void PelornPatternEditorUI::clearImages()
{
    patternImage.restart();
    patternImage.imagery.clear();
}

void PelornPatternEditorUI::resetListingColours()
{
    if (listing) listing->resetColours();
}

// PatternImage::draw reads the same value as the opacity of the horizontal keyboard: at 0 the
// keyboard is left out, from 1 up it is drawn solid.
float PelornPatternEditorUI::headerFactor() const
{
    return grids.editInfo.header.get();
}

void PelornPatternEditorUI::showHeaders()
{
    // The grid is laid out for the shown headers too, or it keeps the hidden page's rows.
    showUI(true, true);
}

bool PelornPatternEditorUI::hideChannelSettings()
{
    // Read before the mixer is hidden, so that the caller learns whether there was something to
    // bring back later.
    const bool shown = mixer.isVisible();
    mixer.show(false);
    return shown;
}

// Marks the channel and those that name it directly as their master; a chain of masters is not
// followed further. Without an engine there is no song to search and just the channel itself is
// marked.
void PelornPatternEditorUI::markChannelGroup(int channel)
{
    markChannel(channel, PelornPatternUI::kAllBits);
    if (!engine) return;
    for (int c = 0; c < PelornModule::kChannels; ++c)
        if (c != channel && engine->song.channels[c].master == channel)
            markChannel(c, PelornPatternUI::kAllBits);
}

Position PelornPatternEditorUI::cursor() const
{
    return grids.editInfo.cursor;
}

// Works on a copy of the cursor, so channel, column and digit stay as they are while the row
// changes and the subrow goes back to 0. The row is narrowed to 16 bits without a range test here.
void PelornPatternEditorUI::followRow(int row, bool followChannel)
{
    Position at = grids.editInfo.cursor;
    at.row = int16_t(row);
    at.subrow = 0;
    grid().setCursor(at);
    grid().checkCursor(followChannel);
}

// Clears the selection's flags but not its active mark, so the selected range itself stays.
void PelornPatternEditorUI::keyReleased(bool shift)
{
    // Extending the selection with Shift ends when Shift goes up.
    if (shift) info().selection.flags = 0;
}

void PelornPatternEditorUI::slideInfoBarIn()
{
    if (infoBar && !infoBar->isVisible()) infoBar->show(true);
}

// Returns false without marking anything dirty when the record equals what is already held, so
// repeated identical records cost no redraw. Of the range, the active mark, pattern, start and end
// are compared; a difference in another selection field does not count as a change.
bool PelornPatternEditorUI::takeScore(const Formula::Context::Score& record)
{
    const PelornSelection& range = record.range;
    const bool sameRange = range.active == scoreSelection.active && range.pattern == scoreSelection.pattern &&
                           std::memcmp(&range.start, &scoreSelection.start, sizeof range.start) == 0 &&
                           std::memcmp(&range.end, &scoreSelection.end, sizeof range.end) == 0;
    if (sameRange && std::memcmp(record.flags, scorePart.instruments, sizeof record.flags) == 0 &&
        std::memcmp(record.values, scorePart.transpose, sizeof record.values) == 0 &&
        std::memcmp(record.channelFlags, scorePart.channels, sizeof record.channelFlags) == 0 &&
        std::memcmp(record.place, scorePlace, sizeof record.place) == 0)
        return false;
    // The copy takes its byte count from the record, so a transpose array of another size has to
    // stop the build.
    static_assert(sizeof record.values == sizeof scorePart.transpose);
    scoreSelection = range;
    std::memcpy(scorePart.instruments, record.flags, sizeof record.flags);
    std::memcpy(scorePart.transpose, record.values, sizeof record.values);
    std::memcpy(scorePart.channels, record.channelFlags, sizeof record.channelFlags);
    std::memcpy(scorePlace, record.place, sizeof record.place);
    scoreView.dirty = true;
    setDirty(true, -1);
    return true;
}

// Writes straight into the shared cursor and has the grid check it afterwards. Without withRow the
// row and subrow stay: a cursor on row 12 remains there whatever row p carries.
void PelornPatternEditorUI::requestCursor(const Position& p, bool withRow, bool follow)
{
    Position& cursor = info().cursor;
    cursor.channel = p.channel;
    cursor.column = p.column;
    cursor.digit = p.digit;
    if (withRow) {
        cursor.row = p.row;
        cursor.subrow = p.subrow;
    }
    grid().checkCursor(follow);
    setDirty(true, -1);
}

void PelornPatternEditorUI::requestSelection(bool active, int startChannel, int startRow, int endChannel,
                                             int endRow)
{
    PelornSelection& s = info().selection;
    s.flags = 0;
    // Switching off leaves the old pattern and corners in place, so readers must test active
    // before they use them.
    if (!active) {
        s.active = 0;
        setDirty(true, -1);
        return;
    }
    s.active = 1;
    s.pattern = grid().pattern;
    s.song = engine ? &engine->song : nullptr;
    s.start = Position{int16_t(startChannel), 0, 0, int16_t(startRow), 0};
    s.end = Position{int16_t(endChannel), 0, 0, int16_t(endRow), 0};
    // Comes last, when the pattern, the song and both corners are set.
    s.check();
    setDirty(true, -1);
}

// PatternImage::draw takes 0 as no image, 1 as the waveforms and 2 as the piano roll.
int PelornPatternEditorUI::imageMode() const
{
    return patternImage.imagery.mode;
}

void PelornPatternEditorUI::glideTo(const Position& target, float seconds)
{
    grid().setOffset(target, seconds, &Anim<float>::smoother);
}

void PelornPatternEditorUI::zoomTo(int fontSize, float seconds)
{
    grid().setFontSize(fontSize, seconds, &Anim<float>::smoother);
}

// Writes a note at the cursor and returns the cell inside the pattern's track, or null when there
// is no pattern or the cursor lies outside it. The pitch is written regardless of the entry mask;
// the other columns follow it.
PelornSubrow* PelornPatternEditorUI::enterNote(int pitch, int volume, int instrument, int delayTick)
{
    PelornEditInfo& ei = info();
    PelornPattern* pattern = grid().pattern;
    const Position& c = ei.cursor;
    if (!pattern || c.channel < 0 || c.channel >= PelornModule::kChannels || c.row < 0 ||
        c.row >= pattern->length())
        return nullptr;
    PelornTracks& tracks = pattern->tracks;
    // A channel without a track gets one of the pattern's length first, since the next line
    // indexes its cells by row.
    if (!tracks.get(c.channel)) tracks[c.channel].setRows(pattern->length());
    PelornRow& cell = tracks[c.channel].cells[c.row];
    PelornRow& entry = ei.entry;
    const uint8_t* mask = ei.entryMask;
    cell.pitch = entry.pitch = int16_t(pitch);
    if (mask[COLUMN_INSTRUMENT] || mask[COLUMN_INSTRUMENT_CODE])
        cell.instrument.number = entry.instrument.number = uint16_t(instrument);
    if (mask[COLUMN_VOLUME]) {
        // Just the volume comes from the caller; panning and depth repeat what the entry holds.
        cell.volume = entry.volume = uint16_t(volume);
        cell.panning = entry.panning;
        cell.depth = entry.depth;
    }
    if (mask[COLUMN_EFFECT]) {
        static_cast<PelornSubrowData&>(cell).type = static_cast<PelornSubrowData&>(entry).type;
        std::memcpy(cell.parameter, entry.parameter, sizeof cell.parameter);
        // The delay has a single hex digit, hence 1 to 15. A delay of 10 turns the effect into S
        // with parameters D and A, while 0 or 16 leaves the entry's effect. The entry keeps its
        // own effect, so the delay does not carry over to the next note.
        if (delayTick >= 1 && delayTick <= 15) {
            static_cast<PelornSubrowData&>(cell).type = 'S';
            cell.parameter[0] = 'D';
            cell.parameter[1] = "0123456789ABCDEF"[delayTick];
        }
    }
    grid().setDirty(true, c.channel, c.row, PelornPatternUI::kAllBits);
    return &cell;
}

void PelornPatternEditorUI::stepCursor()
{
    grid().incrementCursor();
}

void PelornPatternEditorUI::markCells(const Position& a, const Position& b)
{
    grid().setDirty(a, b, PelornPatternUI::kAllBits);
    setDirty(true, -1);
}

void PelornPatternEditorUI::presentationLayout()
{
    // The image mode and the layout are tested first, so their setters run just when something has
    // to change.
    if (patternImage.imagery.mode != 0) setImageMode(0, false);
    patternImage.restart();
    info().showMask = 1;
    if (info().layout != 0) switchLayout(0);
}

// Stores the maker in a shared slot. Both the exported function and the constant at the end call
// this, and a second call merely stores the same maker again.
void registerPatternPage()
{
    editorPageMaker() = [](const Rect& rect, PelornEditor* editor) -> IEditorPage* {
        return new PelornPatternEditorUI(rect, 0, editor);
    };
}

} // namespace Qx

// Pulled into the bundle by name, so the editor finds its page wherever it is built.
extern "C" void QxPatternPage()
{
    Qx::registerPatternPage();
}

namespace {
// Initialising this constant registers the page during static initialisation; the comma expression
// makes a call without a result usable as an initialiser.
const bool registered = (Qx::registerPatternPage(), true);
}
