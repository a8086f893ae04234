// Formulas evaluated while the engine plays: a cell's formulas and the song formula column its
// digit effect names, the song's MIDI event formulas, and the routing of the MIDI they queue.
#include "base/MIDIMessage.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"
#include "engine/PelornNotes.h"
#include "formula/FormulaValue.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx {

namespace {

using Parser = Formula::PelornParser;

// Runs the song's formulas in three ways: for a cell during playback, for a list of MIDI messages,
// and for a single plug-in event, which is packed into such a list. Each run first fills the one
// shared formula context, then lets a parser process the text, and finally sends on the MIDI and
// messages the formula queued. Because the context is shared, its fields must be set again before
// every run. The list version takes no song lock itself; the single-event version holds it around
// the call.
constexpr uint32_t kDigitTrace = 0x4000;

// The digit 0..9 a cell's effect names, or -1.
int digitEffect(const PelornSubrow& cell)
{
    return cell.type >= '0' && cell.type <= '9' ? cell.type - '0' : -1;
}

// The device that every queued message of a channel goes to: its first voice's, or -1.
int channelDevice(PelornPlayback* p, int channel)
{
    if (!p || channel < 0 || channel >= PelornPlayback::kChannels) return -1;
    const NoteGroup* group = p->notes[channel].list.head;
    const Note* voice = group ? group->notes[0] : nullptr;
    return voice ? voice->midi.device : -1;
}

} // namespace

namespace {

// Made by the compiler, not by a first call: the first caller may be a render block.
constinit EditorLink sharedEditorLink;

} // namespace

EditorLink& editorLink()
{
    return sharedEditorLink;
}

// Sends the queued messages to the hub and empties the queue, so none goes out twice. A device
// found for the channel replaces the message's own; -1 leaves that as it was.
void Pelorn::routeFormulaMIDI(PelornPlayback* p, int channel, int frame)
{
    std::vector<MIDIMessage>* out = Parser::midi.getOutput();
    if (!out) return;
    const int device = channelDevice(p, channel);
    for (MIDIMessage message : *out) {
        if (device != -1) message.device = device;
        // The hub drops negative devices and destinations it does not know.
        midi.post(message, frame, false);
    }
    out->clear();
}

namespace {

} // namespace

void Pelorn::postFormulaMessages()
{
    while (const char* text = Parser::messages.oldest()) {
        live.Post(text);
        // Popped only after posting, since the text may lie in the entry being removed.
        Parser::messages.pop();
    }
}

// False means there was no valid pattern, context, channel or row. A cell without formulas still
// returns true.
bool Pelorn::applyFormula(PelornPlayback* p, int channel, int frame)
{
    Formula::Context* context = Parser::m;
    PelornPattern* pattern = p ? p->pattern : nullptr;
    if (!pattern || !context || channel < 0 || channel >= 64 || p->row < 0 || p->row >= pattern->length())
        return false;
    PelornRow& cell = pattern->tracks[channel].cells[p->row];
    // Reset for each cell, so a jump asked for by an earlier cell is not taken again.
    context->jump = Formula::NaN::none;
    const Position at{int16_t(channel), 0, 0, int16_t(p->row), 0};

    if (!cell.formula.empty()) {
        context->playback = p;
        context->contexts = nullptr;
        context->pattern = pattern;
        context->song = &song;
        context->cell = at;
        parsers[kCellParser].Process(cell);
        routeFormulaMIDI(p, channel, frame);
        postFormulaMessages();
    }

    // Read after the cell's own formula has run, so an effect that formula writes into the cell
    // decides which column runs.
    const int digit = digitEffect(cell);
    if (digit < 0) return true;
    const std::string_view text = song.formula.formulaPart(digit, 1);
    if (text.empty()) return true;
    context->playback = p;
    context->contexts = &playbacks;
    context->pattern = pattern;
    context->song = &song;
    context->cell = at;
    // Each digit has its own parser: effect '3' uses the one at kColumnParsers + 3.
    Parser& parser = parsers[kColumnParsers + digit];
    parser.SetDigitNames(cell.parameter);
    parser.Process(cell, text, 9, song.formula.compiledPart(digit, 1));
    if (Global* shared = global ? *global : nullptr) {
        // Digit 3 is recorded as 0x03004000. When the table is full the record is dropped, but the
        // counters below still rise.
        if (shared->activityCount >= 0 && shared->activityCount < Global::kActivities)
            shared->activities[shared->activityCount++] = {uint32_t(digit) << 24 | kDigitTrace, 0};
        ++shared->columnFormulasRun;
        ++shared->macroFormulasRun;
    }
    routeFormulaMIDI(p, channel, frame);
    postFormulaMessages();
    return true;
}

void Pelorn::applyFormula(std::vector<MIDIMessage>& input)
{
    Formula::Context* context = Parser::m;
    bool ran = false;
    for (const MIDIMessage& message : input) {
        const int status = message.status(), data1 = message.data1(), data2 = message.data2();
        // Every message updates the MIDI state, including those that no formula handles.
        Parser::midi.update(status, data1, data2);
        int column;
        // The mask removes the channel, so 0x93 is treated as 0x90. A note-on with velocity 0 runs
        // the note-off formula.
        switch (status & 0xF0) {
        case 0x90:
            column = data2 > 0 ? Formula::COLUMN_NOTE_ON : Formula::COLUMN_NOTE_OFF;
            break;
        case 0x80:
            column = Formula::COLUMN_NOTE_OFF;
            break;
        case 0xB0:
            column = Formula::COLUMN_CONTROLLER;
            break;
        default:
            continue;
        }
        const std::string_view text = song.formula.formulaPart(column, 1);
        if (text.empty() || !context) continue;

        // Below mode 4 the formula sees the pattern shown in the editor, or none if that number is
        // out of range. Otherwise it sees the pattern of the first playing context, falling back
        // to slot 0 when none is playing.
        if (playMode < 4) {
            const int shown = editorLink().currentPattern(editor);
            context->pattern = shown >= 0 && shown < kPatterns ? &song.patterns[shown] : nullptr;
            context->playback = nullptr;
            context->contexts = nullptr;
        } else {
            PelornPlayback* first = playbacks.contexts[0];
            for (PelornPlayback* c : playbacks.contexts) {
                if (c && c->state == PelornPlayback::Playing) {
                    first = c;
                    break;
                }
            }
            context->pattern = first ? first->pattern : nullptr;
            context->playback = playbacks.contexts[0];
            context->contexts = &playbacks;
        }
        context->song = &song;
        context->cell = Position{};
        // A blank cell to evaluate on; what the formula writes into it goes nowhere.
        PelornSubrow cell;
        // The event columns must stay consecutive from COLUMN_NOTE_ON, which maps to the first
        // event parser.
        Parser& parser = parsers[kEventParsers + column - Formula::COLUMN_NOTE_ON];
        parser.SetEventNames(data1, data2);
        parser.Process(cell, text, 9, song.formula.compiledPart(column, 1));
        // Channel -1 finds no device, so these messages keep the one they carry.
        routeFormulaMIDI(nullptr, -1, 0);
        postFormulaMessages();
        ran = true;
    }
    input.clear();
    // The editor is marked once after the whole list, and only if a formula really ran.
    if (ran && playMode < 4) editorLink().markDirty(editor);
}

void Pelorn::applyFormula(const VstMidiEvent* event)
{
    if (!event) return;
    MIDIMessage message;
    message.bytes = MIDIMessage::pack(event->midiData[0], event->midiData[1], event->midiData[2]);
    message.device = 0;
    message.offset = 0;
    std::vector<MIDIMessage> list(1, message);
    // Waits as long as it takes, so the event is not lost while another thread holds the song.
    song.lock(kLockForever);
    applyFormula(list);
    song.unlock();
}

} // namespace Qx
