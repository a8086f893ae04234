// The grid's keys: notes by the virtual piano and by letter, digits in the octave, volume and
// effect columns, the entry masks with channel groups, entries while the song plays, block steps
// with Alt, cursor keys, the Delete cascade, subrow timing guards, timeline refreshes,
// annotation typing and the amplify dialog.
#include "engine/PelornContext.h"
#include "engine/PelornPlaylist.h"
#include "ui/Keys.h"

#include "tests/pattern/GridEditFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace Qx;
using Key = Qx::PelornKeyCode;

namespace {

// The effect letter of a row cell (the name is also the cell kind's).
char& effect(PelornRow& r)
{
    return r.PelornSubrowData::type;
}

// Cursor stops inside one channel's cell, as held in info.cursor.column. A field typed digit by
// digit has two stops, so the second volume digit is kVolumeStop + 1 and the second parameter
// digit kParamStop + 1. Stop 2, which starts the instrument, is written as a literal below.
constexpr int kNoteStop = 0, kOctaveStop = 1, kVolumeStop = 4, kLetterStop = 6, kParamStop = 7;

class GridKeys : public QxTest::GridEditFixture
{
protected:
    // Looks the key up by its action in the note entry bindings, so the tests name notes by id and
    // do not depend on which physical key is bound.
    Key noteKey(int id) { return keyFor("PatternEditor.Pattern.NoteEntry", id); }
    // Takes the stop before the subrow, the reverse of at(), because most cases here leave the
    // subrow at 0. The cursor is set directly, without a key press.
    void cursorAt(int channel, int row, int stop, int subrow = 0)
    {
        info.cursor = at(channel, row, subrow, stop);
    }
};

TEST_F(GridKeys, NoteKeysFollowTheBaseOctaveUpToB9)
{
    // A pitch is twelve times the octave plus the key's offset. Octave 4 with E_2 gives 48 + 24 +
    // 4 = 76, and octave 8 with B_1 gives 96 + 12 + 11 = 119, the highest note. C_2 there would be
    // 120, so the key is refused and the cell keeps -1, the value of an empty pitch.
    struct Case
    {
        int octave, id, pitch;
    } cases[] = {{4, C_0, 48}, {4, E_2, 76}, {8, B_1, 119}, {8, C_2, -1}, {0, Cs0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        editor.octave = uint8_t(c.octave);
        // Emptied before the key so that -1 in the refused case cannot be hidden by the note of an
        // earlier case.
        cellOf(0, 10).clear();
        cursorAt(0, 10, kNoteStop);
        press(noteKey(c.id));
        EXPECT_EQ(cellOf(0, 10).pitch, c.pitch);
        if (c.pitch >= 0) {
            EXPECT_EQ(info.cursor.row, 11) << "the cursor steps on";
            EXPECT_EQ(snapshot(), "Miscellaneous Edit(s)");
            EXPECT_EQ(cellOf(0, 10).instrument.number, 3)
                << "the instrument mask brings the current instrument";
            EXPECT_EQ(engine->auditions[3][c.pitch], 1u) << "heard on channel 0";
            // Reset so that a later case cannot pass on the audition left by this one.
            engine->auditions[3][c.pitch] = 0;
        }
    }
}

TEST_F(GridKeys, EntriesAuditionUnlessMutedAndClearingIsSilent)
{
    // The cell is not cleared between cases. The muted entry therefore leaves pitch 48 behind, and
    // NoteClear has a real note to remove when it brings the pitch back to -1.
    struct Case
    {
        int id;
        bool muted;
        int16_t pitch;
        bool heard;
    } cases[] = {{C_0, false, 48, true}, {C_0, true, 48, false}, {NoteClear, false, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The first case sounds pitch 48, and without this reset the two silent cases would still
        // find its mark.
        std::memset(engine->auditions, 0, sizeof engine->auditions);
        grid().muteAudition = c.muted;
        cursorAt(2, 30, kNoteStop);
        press(noteKey(c.id));
        EXPECT_EQ(cellOf(2, 30).pitch, c.pitch);
        EXPECT_EQ(engine->auditions[3][48] != 0, c.heard);
        EXPECT_EQ(snapshot(), "Miscellaneous Edit(s)");
    }
}

TEST_F(GridKeys, InstrumentCodesAreTypedByNameOrNumber)
{
    const char* names[] = {"Bass", "Piano", "X", ""};
    for (int i = 0; i < 4; ++i)
        std::snprintf(song().instruments[i].name, sizeof song().instruments[i].name, "%s", names[i]);
    // Instruments are numbered from 1, so names[0], "Bass", is instrument 1 and "Piano" is 2.
    // Typing "pi" must stay on the instrument that "p" already found. In the last case the cell
    // holds 4 beforehand and keeps it, while the editor's instrument, left at 1 by the case
    // before, moves to 4.
    struct Case
    {
        int from;
        std::string keys;
        int instrument;
    } cases[] = {{0, "p", 2}, {0, "pi", 2}, {0, "x", 3}, {1, "b", 1}, {4, "?", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        cellOf(1, 8).clear();
        cellOf(1, 8).instrument.number = uint16_t(c.from);
        cursorAt(1, 8, 2);
        for (char k : c.keys)
            press(typed(k));
        EXPECT_EQ(cellOf(1, 8).instrument.number, c.instrument);
        EXPECT_EQ(editor.instrument, c.instrument) << "the editor's instrument follows";
    }
}

TEST_F(GridKeys, LettersEnterNotesInTheAlphanumericMode)
{
    engine->preferences.midiinmode = 2;
    editor.octave = 3;
    // With base octave 3, 'c' gives 3 * 12 = 36, Shift raises it a semitone to 37, and 'b' gives
    // 36 + 11 = 47. A letter that names no note here, or one held with Ctrl, leaves the cell
    // empty.
    struct Case
    {
        char letter;
        int modifier;
        int pitch;
    } cases[] = {{'c', 0, 36}, {'c', Key::Shift, 37}, {'b', 0, 47}, {'h', 0, -1}, {'e', Key::Ctrl, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        cellOf(1, 5).clear();
        cursorAt(1, 5, kNoteStop);
        press(typed(c.letter, c.modifier));
        EXPECT_EQ(cellOf(1, 5).pitch, c.pitch);
    }
}

TEST_F(GridKeys, ASlaveChannelTakesItsPitchAndLeavesTheRestToItsMaster)
{
    // Polyphony 2 makes channel 4 the master of a group that also takes in channel 5. The grouping
    // is worked out by updateChannels(), so that call has to follow the change.
    channel(4).polyphony = 2;
    grid().updateChannels();
    // With these masks on, a note key also writes the volume and effect held in info.entry. That
    // shows where the accompanying values go when the note is typed in a slave channel.
    info.entryMask[COLUMN_VOLUME] = 1;
    info.entryMask[COLUMN_EFFECT] = 1;
    info.entry.volume = 40;
    effect(info.entry) = 'D';
    // The parameter is two characters without a terminator, hence the copy of exactly two bytes.
    std::memcpy(info.entry.parameter, "01", 2);
    cursorAt(5, 2, kNoteStop);
    press(noteKey(C_0));
    EXPECT_EQ(cellOf(5, 2).pitch, 48);
    // Instrument 0 means none. The slave's cell holds the pitch alone, while instrument 3, volume
    // 40 and the effect are found on the same row of channel 4, whose own pitch stays empty.
    EXPECT_EQ(cellOf(5, 2).instrument.number, 0);
    EXPECT_EQ(cellOf(4, 2).pitch, -1);
    EXPECT_EQ(cellOf(4, 2).instrument.number, 3);
    EXPECT_EQ(cellOf(4, 2).volume, 40);
    EXPECT_EQ(effect(cellOf(4, 2)), 'D');

    // A channel with its own instrument keeps the cell's.
    channel(9).instrument = 5;
    grid().updateChannels();
    cursorAt(9, 2, kNoteStop);
    press(noteKey(C_0));
    EXPECT_EQ(cellOf(9, 2).instrument.number, 0);
}

TEST_F(GridKeys, DigitsSetOctavesVolumesAndEffectParameters)
{
    // Each case starts on row 20. A finished entry steps to row 21 and returns to the field's
    // first stop, a first digit moves one stop right on the same row, and a refused key moves
    // nothing. Pitch 50 is octave 4 plus 2, so octave 3 makes it 36 + 2 = 38. Typing 6 over the
    // tens of volume 45 would make 65, which is limited to 64.
    struct Case
    {
        const char* what;
        int stop;
        std::function<void(PelornRow&)> before;
        std::string keys;
        std::function<bool(PelornRow&)> check;
        int row, stopAfter;
    } cases[] = {
        {"octave", kOctaveStop, [](PelornRow& r) { r.pitch = 50; }, "3",
         [](PelornRow& r) { return r.pitch == 38; }, 21, kOctaveStop},
        {"octave of an empty cell", kOctaveStop, [](PelornRow&) {}, "3",
         [](PelornRow& r) { return r.pitch == -1; }, 20, kOctaveStop},
        {"volume limit", kVolumeStop, [](PelornRow& r) { r.volume = 45; }, "6",
         [](PelornRow& r) { return r.volume == 64; }, 20, kVolumeStop + 1},
        {"volume typed", kVolumeStop, [](PelornRow&) {}, "20", [](PelornRow& r) { return r.volume == 20; },
         21, kVolumeStop},
        {"parameter", kParamStop + 1, [](PelornRow& r) { std::memcpy(r.parameter, "3C", 2); }, "a",
         [](PelornRow& r) { return std::string(r.parameter, 2) == "3A"; }, 21, kParamStop},
        {"upper-case parameter", kParamStop + 1, [](PelornRow& r) { std::memcpy(r.parameter, "3C", 2); }, "A",
         [](PelornRow& r) { return std::string(r.parameter, 2) == "3C"; }, 20, kParamStop + 1},
        {"effect letter", kLetterStop, [](PelornRow&) {}, "d", [](PelornRow& r) { return effect(r) == 'D'; },
         21, kLetterStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PelornRow& row = cellOf(3, 20);
        row.clear();
        // Runs after the clear, so the cell holds just what this case sets up.
        c.before(row);
        cursorAt(3, 20, c.stop);
        for (char k : c.keys)
            press(typed(k));
        EXPECT_TRUE(c.check(cellOf(3, 20)));
        EXPECT_EQ(info.cursor.row, c.row);
        EXPECT_EQ(info.cursor.column, c.stopAfter);
    }
}

TEST_F(GridKeys, ANoteTypedWhileTheSongPlaysLandsOnItsTick)
{
    // The note is to be placed by the playback's tick, so the test needs following switched on, a
    // play mode that is not 0 and a playback in the Playing state.
    engine->patternFollow = 1;
    engine->playMode = 5;
    info.entryMask[COLUMN_EFFECT] = 1;
    PelornPlayback* playing = engine->playbacks.contexts[0];
    ASSERT_NE(playing, nullptr);
    playing->state = PelornPlayback::Playing;
    // The tick comes back as the last digit of the effect: tick 3 is written as SD3, which in
    // tracker notation delays the note by three ticks.
    playing->tick = 3;
    cursorAt(6, 12, kNoteStop);
    press(noteKey(D_0));
    EXPECT_EQ(cellOf(6, 12).pitch, 50);
    EXPECT_EQ(effect(cellOf(6, 12)), 'S');
    EXPECT_EQ(std::string(cellOf(6, 12).parameter, 2), "D3");
    EXPECT_EQ(info.cursor.row, 12) << "playback moves the cursor";
    // The playback and the play mode go back to stopped before the fixture is torn down.
    playing->state = PelornPlayback::Idle;
    engine->playMode = 0;
}

TEST_F(GridKeys, AltStepsTheCursorFieldAndClearsByPressCount)
{
    note(0, 0, 60, 1, 30);
    // The steps build on one another, since the cell is not reset. Pitch goes 60, 61, then 73, as
    // Shift makes the step an octave of 12. Volume goes 30, 31, then 39, as Shift makes it 8. The
    // field that is not under the cursor must keep its value.
    const struct
    {
        int stop, modifier;
        int pitch, volume;
    } steps[] = {{kNoteStop, 0, 61, 30},
                 {kNoteStop, Key::Shift, 73, 30},
                 {kVolumeStop, 0, 73, 31},
                 {kVolumeStop, Key::Shift, 73, 39}};
    for (const auto& s : steps) {
        cursorAt(0, 0, s.stop);
        press(virt(Keys::Up, Key::Alt | s.modifier));
        EXPECT_EQ(cellOf(0, 0).pitch, s.pitch);
        EXPECT_EQ(cellOf(0, 0).volume, s.volume);
    }

    for (int r = 0; r < 4; ++r)
        note(1, r, 40 + r, 2, 20);
    select(1, 0, 1, 3);
    cursorAt(1, 0, kVolumeStop);
    Key x = typed('x', Key::Alt);
    // The first press clears just the field under the cursor throughout the selection. Volume
    // becomes 65535, the empty value, and the pitches stay.
    press(x);
    EXPECT_EQ(pending(), "Clear selection values.");
    EXPECT_EQ(cellOf(1, 2).volume, 65535);
    EXPECT_EQ(cellOf(1, 2).pitch, 42);
    // A repeat count of 1 marks this as the second press of the same key, which widens the
    // clearing from one field to whole cells.
    x.repeat = 1;
    press(x);
    EXPECT_EQ(pending(), "Clear selection.");
    // Passes whether the whole track is gone or the track has merely lost this cell.
    EXPECT_EQ(shown().tracks.get(1) ? shown().tracks.get(1)->cell(2) : nullptr, nullptr);
}

TEST_F(GridKeys, HomeEndAndPageKeysCascade)
{
    // Taken from channel 5 and also expected on channel 63, so the test relies on both channels
    // having the same number of stops.
    const int lastStop = info.columns[5].stopCount - 1;
    struct Case
    {
        int key;
        int channel, row, stop;
    } homes[] = {{Keys::Home, 5, 20, 0}, {Keys::Home, 0, 20, 0}, {Keys::Home, 0, 0, 0}};
    // Placed once, because each press goes on from where the last one stopped: first to the cell's
    // first stop, then to channel 0, then to row 0. End mirrors this towards the last stop,
    // channel 63 and row 63.
    cursorAt(5, 20, 3);
    for (const Case& c : homes) {
        press(virt(c.key));
        EXPECT_EQ(info.cursor.channel, c.channel);
        EXPECT_EQ(info.cursor.row, c.row);
        EXPECT_EQ(info.cursor.column, c.stop);
    }
    cursorAt(5, 20, 0);
    const Case ends[] = {
        {Keys::End, 5, 20, lastStop}, {Keys::End, 63, 20, lastStop}, {Keys::End, 63, 63, lastStop}};
    for (const Case& c : ends) {
        press(virt(c.key));
        EXPECT_EQ(info.cursor.channel, c.channel);
        EXPECT_EQ(info.cursor.row, c.row);
        EXPECT_EQ(int(info.cursor.column), c.stop);
    }
    // PageUp goes to the previous multiple of the major step. From row 63 it lands on 48, not on
    // 63 - 16 = 47, and from 48, already a multiple, it goes a full step to 32.
    shown().majorStep = 16;
    cursorAt(2, 63, 0);
    press(virt(Keys::PageUp));
    EXPECT_EQ(info.cursor.row, 48);
    press(virt(Keys::PageUp));
    EXPECT_EQ(info.cursor.row, 32);

    // Shift with a cursor key starts a selection that follows; the next plain key ends that.
    cursorAt(2, 10, 0);
    press(virt(Keys::Down, Key::Shift));
    press(virt(Keys::Down, Key::Shift));
    EXPECT_TRUE(info.selection.active);
    EXPECT_EQ(info.selection.start.row, 10);
    EXPECT_EQ(info.selection.end.row, 12);
    press(virt(Keys::Down));
    // The flags fall to 0 when the selection stops following the cursor, while active stays set,
    // so the block remains selected after a plain cursor key.
    EXPECT_EQ(info.selection.flags, 0u);
    EXPECT_TRUE(info.selection.active);
}

TEST_F(GridKeys, DeleteClearsTheFieldThenTheCellThenTheRow)
{
    // Writes the first four rows of a channel as letters, pitch 40 as 'A' up to 43 as 'D', with a
    // dot for a missing track, a missing cell or an empty pitch. Gaps and shifted rows then show
    // in one string.
    auto column = [&](int c) {
        std::string pitches;
        for (int r = 0; r < 4; ++r) {
            const PelornTrack* t = shown().tracks.get(c);
            const PelornRow* cell = t ? t->cell(r) : nullptr;
            pitches += cell && cell->pitch >= 0 ? char('A' + cell->pitch - 40) : '.';
        }
        return pitches;
    };
    // The cursor is on row 1, the 'B'. "A.CD" means the cell was emptied in place, "ACD." that the
    // rows below moved up. Channel 1 shows whether the deletion reached beyond the cursor's
    // channel.
    struct Case
    {
        const char* what;
        int stop, modifier;
        bool volume;
        std::string ch0, ch1;
    } cases[] = {
        {"the volume only", kVolumeStop, 0, true, "ABCD", "ABCD"},
        {"an empty volume clears the cell and closes the row", kVolumeStop, 0, false, "ACD.", "ABCD"},
        {"Shift empties the cell only", kVolumeStop, Key::Shift, true, "A.CD", "ABCD"},
        {"Alt deletes the row in every channel", kNoteStop, Key::Alt, true, "ACD.", "ACD."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both channels are refilled for each case, because an earlier deletion may have moved
        // their rows.
        for (int ch : {0, 1})
            for (int r = 0; r < 4; ++r)
                note(ch, r, 40 + r, 1, c.volume ? 20 : 65535);
        cursorAt(0, 1, c.stop);
        press(virt(Keys::Delete, c.modifier));
        EXPECT_EQ(column(0), c.ch0);
        EXPECT_EQ(column(1), c.ch1);
        // In the other cases row 1 is emptied or holds the note moved up from row 2, so its volume
        // would say nothing about the field.
        if (c.modifier == 0 && c.volume) {
            EXPECT_EQ(cellOf(0, 1).volume, 65535);
        }
        EXPECT_EQ(snapshot(), "Miscellaneous Edit(s)");
    }
}

TEST_F(GridKeys, TimingEffectsStayOutOfSubrowsAndRefreshTheTimeline)
{
    info.subrowMode = 1;
    struct Case
    {
        const char* parameter;
        char letter;
        const char* warning;
    } cases[] = {{"04", 'b', "WARNING: Effect Bxx cannot be used in subrow."},
                 {"B3", 's', "WARNING: Effect SBx cannot be used in subrow."}};
    for (const Case& c : cases) {
        PelornRow& row = cellOf(2, 6);
        row.clear();
        row.getSubrow(1).pitch = 50;
        // The parameter is in place first, so typing the letter completes the effect at once: 'b'
        // makes B04 and 's' makes SB3. The letter must then be reset to '.' and the cursor must
        // not step on.
        std::memcpy(row.getSubrow(2).parameter, c.parameter, 2);
        row.getSubrow(2).pitch = 52;
        cursorAt(2, 6, kLetterStop, 2);
        press(typed(c.letter));
        EXPECT_EQ(newest(), c.warning);
        ASSERT_NE(cellOf(2, 6).findSubrow(2), nullptr);
        EXPECT_EQ(cellOf(2, 6).findSubrow(2)->type, '.') << "taken back";
        EXPECT_EQ(info.cursor.subrow, 2);
    }
    // The second half types into main rows, so the subrow mode has to be off again.
    info.subrowMode = 0;

    // Each string is an effect letter and its two parameter characters, with a leading dot for no
    // effect. Removing A06 and entering B, = or ~ must rebuild the timeline, while changing D01 to
    // D02 must not.
    struct Refresh
    {
        const char* from;
        const char* to;
        bool rebuilt;
    } refreshes[] = {{"A06", "...", true},
                     {"D01", "D02", false},
                     {"...", "B02", true},
                     {"...", "=40", true},
                     {"D01", "~0F", true}};
    PelornPlaylist& timeline = engine->patternTimeline(0);
    for (const Refresh& r : refreshes) {
        SCOPED_TRACE(r.from);
        PelornRow& cell = cellOf(7, 0);
        effect(cell) = r.from[0];
        std::memcpy(cell.parameter, r.from[0] == '.' ? "00" : r.from + 1, 2);
        // A length of 0 serves as the mark: if it is no longer 0 after the keys, the timeline was
        // built again.
        timeline.length = 0;
        if (r.to[0] == '.') {
            cursorAt(7, 0, kLetterStop);
            press(virt(Keys::Delete));
        } else {
            cursorAt(7, 0, kLetterStop);
            // Letters are typed in lower case, while '=' and '~' are passed as they are. The cast
            // is needed because std::isalpha is undefined for negative char values.
            press(typed(std::isalpha(static_cast<unsigned char>(r.to[0])) ? char(r.to[0] - 'A' + 'a')
                                                                          : r.to[0]));
            // Entering the letter steps the cursor to the next row, so it is put back on this cell
            // before the parameter is typed.
            cursorAt(7, 0, kParamStop);
            press(typed(r.to[1]));
            press(typed(r.to[2]));
        }
        EXPECT_EQ(timeline.length != 0, r.rebuilt);
    }
}

TEST_F(GridKeys, AnnotationTypingAndTheAmplifyDialog)
{
    cursorAt(3, 3, 0);
    run(EditAnnotation);
    ASSERT_TRUE(grid().annotationEdit);
    Key none = typed('q');
    // A key code for a letter that carries no typed character. It must add nothing to the text,
    // and neither may the control character or the digit held with Ctrl.
    none.typed = Key::kNoTyped;
    for (Key k : {typed('h'), typed('i'), none, typed('\x07'), typed('4', Key::Ctrl)})
        press(k);
    const Annotation& a = shown().annotations.front();
    EXPECT_EQ(a.text, "hi");
    EXPECT_EQ(a.colour.value, 0x81C4FFFFu);
    // Enter ends the typing, and the edit is then found under its own undo label.
    press(virt(Keys::Enter));
    EXPECT_FALSE(grid().annotationEdit);
    EXPECT_EQ(snapshot(), "Add/Edit Annotation");

    for (int r = 0; r < 4; ++r)
        note(0, r, 40, 1, 20);
    select(0, 0, 0, 3);
    run(AmplifyVolume);
    ASSERT_TRUE(grid().amplify.open);
    for (char d : std::string("150"))
        press(typed(d));
    press(virt(Keys::Enter));
    EXPECT_FALSE(grid().amplify.open);
    // 150 is a percentage: 20 * 150 / 100 = 30.
    EXPECT_EQ(cellOf(0, 2).volume, 30);
    EXPECT_EQ(snapshot(), "Amplify volume.");
}

} // namespace
