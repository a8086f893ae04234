// The text commands carried out at the start of a block: a ping answered, MIDI into the
// formulas' input, a cell's code or a free formula run, values and data bytes written into
// cells, playback started or stopped, and the events meant for the editor's own objects handed
// over to its main thread.
#include "base/MIDIMessage.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"
#include "formula/FormulaContext.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace Qx {

namespace {

using Parser = Formula::PelornParser;

constexpr size_t kPayload = sizeof(Live::Event::payload);

// The used part of an event's payload: a size past the payload counts as the whole payload.
size_t usedBytes(const Live::Event& event)
{
    return event.size < kPayload ? size_t(event.size) : kPayload;
}

// A text of the payload from `from` on, terminated: its zero, or the end of the used part.
// `out` holds the payload's bytes and one more.
const char* payloadText(const Live::Event& event, size_t from, char (&out)[kPayload + 1])
{
    const size_t used = usedBytes(event);
    const size_t n =
        from < used ? strnlen(reinterpret_cast<const char*>(event.payload) + from, used - from) : 0;
    std::memcpy(out, event.payload + from, n);
    out[n] = 0;
    return out;
}

// A SET value: rounded half up, truncated toward zero and held to 0..255.
int byteValue(float value)
{
    if (!(value == value)) return 0;
    const double v = std::trunc(double(value) + 0.5);
    return v <= 0.0 ? 0 : v >= 255.0 ? 255 : int(v);
}

void writeParameter(PelornSubrow& cell, int value)
{
    cell.parameter[0] = HexString[value & 0xFF][0];
    cell.parameter[1] = HexString[value & 0xFF][1];
}

// A column of a cell back to empty (DATA's clearing).
void clearColumn(PelornSubrow& cell, int column)
{
    switch (column) {
    case Formula::COLUMN_PITCH:
        cell.pitch = -1;
        break;
    case Formula::COLUMN_INSTRUMENT:
        cell.instrument.number = 0;
        break;
    case Formula::COLUMN_VOLUME:
        cell.volume = 0xFFFF;
        break;
    case Formula::COLUMN_PANNING:
        cell.panning = 0xFFFF;
        break;
    case Formula::COLUMN_DEPTH:
        cell.depth = 0xFFFF;
        break;
    case Formula::COLUMN_TYPE:
        cell.type = '.';
        break;
    default:
        writeParameter(cell, 0);
        break;
    }
}

void writeColumn(PelornSubrow& cell, int column, uint8_t byte)
{
    switch (column) {
    case Formula::COLUMN_PITCH:
        cell.pitch = int16_t(byte & 0x7F);
        break;
    case Formula::COLUMN_INSTRUMENT:
        cell.instrument.number = byte;
        break;
    case Formula::COLUMN_VOLUME:
        cell.volume = byte;
        break;
    case Formula::COLUMN_PANNING:
        cell.panning = byte;
        break;
    case Formula::COLUMN_DEPTH:
        cell.depth = byte;
        break;
    case Formula::COLUMN_TYPE:
        cell.type = char(byte);
        break;
    default:
        writeParameter(cell, byte);
        break;
    }
}

} // namespace

// The formula context for a command's code: the playing patterns while playing, else the
// pattern the editor shows (kept as it was without an editor); the cell is `at`.
static void setCommandContext(Pelorn& engine, const Position& at)
{
    Formula::Context* context = Parser::m;
    if (!context) return;
    if (engine.playMode >= 4) {
        PelornPlayback* first = engine.playbacks.contexts[0];
        for (PelornPlayback* c : engine.playbacks.contexts)
            if (c && c->state == PelornPlaybackInfo::Playing) {
                first = c;
                break;
            }
        context->song = &engine.song;
        context->playback = engine.playbacks.contexts[0];
        context->contexts = &engine.playbacks;
        context->pattern = first ? first->pattern : nullptr;
    } else {
        const int shown = editorLink().currentPattern(engine.editor);
        if (shown >= 0 && shown < Pelorn::kPatterns) {
            context->song = &engine.song;
            context->playback = nullptr;
            context->contexts = nullptr;
            context->pattern = &engine.song.patterns[shown];
        }
    }
    context->cell = at;
}

// Runs code on a fresh empty subrow as the code column, then hands the MIDI it queued to the
// hub at offset 0 by each message's device and the texts it sent to the out-queue.
static void runCommandCode(Pelorn& engine, std::string_view code)
{
    PelornSubrow scratch;
    engine.parsers[Pelorn::kCommandParser].Process(scratch, code, Formula::COLUMN_CODE);
    engine.postFormulaMessages();
    Parser::MIDI& exchange = Parser::midi;
    if (!exchange.tryLock()) return; // busy: the messages leave with the next formula's
    if (std::vector<MIDIMessage>* out = exchange.getOutput()) {
        for (const MIDIMessage& message : *out)
            if (message.device >= 0) engine.midi.post(message, 0, false, 0);
        out->clear();
    }
    exchange.unlock();
}

// CODE: the code at the editor's cursor (the origin without an editor).
static void runFreeCode(Pelorn& engine, std::string_view code)
{
    Position at;
    if (!editorLink().cursor(engine.editor, at)) at = Position{};
    setCommandContext(engine, at);
    runCommandCode(engine, code);
}

static void runCell(Pelorn& engine, const char* name)
{
    const PelornModule::Address* address = engine.song.findAddress(name);
    if (!address || address->pattern >= Pelorn::kPatterns) return;
    const PelornSubrow* cell =
        engine.song.patterns[address->pattern].getRow(address->channel, address->row, address->subrow);
    if (!cell) return;
    setCommandContext(
        engine, Position{int16_t(address->channel), 0, 0, int16_t(address->row), int16_t(address->subrow)});
    const std::string* code = cell->formula.empty() ? nullptr : cell->formula.text(Formula::COLUMN_CODE);
    if (!code) return;
    runCommandCode(engine, *code);
    engine.updateLayer(nullptr);
}

static void setValue(Pelorn& engine, const Live::Event& event)
{
    if (usedBytes(event) < 5) return;
    float value;
    std::memcpy(&value, event.payload, sizeof value);
    const int byte = byteValue(value);
    char name[kPayload + 1];
    payloadText(event, 4, name);
    if (const PelornModule::Address* a = engine.song.findAddress(name)) {
        if (a->pattern >= Pelorn::kPatterns) return;
        PelornPattern& pattern = engine.song.patterns[a->pattern];
        PelornTrack& track = pattern.tracks[a->channel];
        if (a->row >= track.rows()) return;
        writeParameter(track.cells[a->row], byte);
        return;
    }
    // Any other name is a formula variable: "name=value" runs as code.
    char code[kPayload + 16];
    const int n = std::snprintf(code, sizeof code, "%s=%d", name, byte);
    runFreeCode(engine, std::string_view(code, size_t(n)));
}

// DATA: the count, then the bytes, down one column of cells from a label, an address or a
// range expression.
static void writeData(Pelorn& engine, const Live::Event& event)
{
    const size_t used = usedBytes(event);
    char name[kPayload + 1];
    payloadText(event, 0, name);
    const size_t nameBytes = std::strlen(name) + 1;
    const int n = used > nameBytes ? int(used - nameBytes) : 0;
    const uint8_t* bytes = event.payload + nameBytes;

    int pattern = 0, channel = 0, startRow = 0, endRow = 0, column = 0;
    PelornModule& song = engine.song;
    if (const PelornModule::Label* label = song.findLabel(name)) {
        pattern = label->pattern;
        channel = label->startChannel;
        startRow = label->startRow;
        endRow = label->endRow;
    } else if (const PelornModule::Address* address = song.findAddress(name)) {
        pattern = address->pattern;
        channel = address->channel;
        startRow = address->row;
        endRow = address->row + n;
    } else {
        Formula::Context* context = Parser::m;
        if (!context || !engine.patternParser) return;
        context->song = &song;
        context->pattern = &song.patterns[0];
        context->playback = nullptr;
        context->contexts = nullptr;
        Position start, end;
        PelornPattern* named = nullptr;
        try {
            // Kept across events: an unchanged expression is neither copied anew nor compiled.
            static thread_local std::string expression;
            expression.assign(name);
            // A name that fails in its functions (a label not found) comes back as a status; only
            // one that does not compile throws.
            mu::Status failure;
            const mu::StatusScope keep(failure);
            const double range = engine.patternParser->Process(expression, true);
            if (!Parser::GetRange(range, start, end, named) || failure.failed) return;
        } catch (mu::ParserError&) {
            return;
        }
        pattern = named ? named->index : 0;
        channel = start.channel;
        startRow = start.row;
        endRow = end.row;
        column = start.column;
    }
    if (pattern < 0 || pattern >= Pelorn::kPatterns || channel < 0 || channel >= PelornModule::kChannels ||
        startRow < 0 || startRow > endRow)
        return;

    PelornTrack& track = song.patterns[pattern].tracks[channel];
    const int rows = track.rows();
    for (int row = startRow; row <= endRow && row < rows; ++row)
        clearColumn(track.cells[row], column);
    if (startRow < rows) writeParameter(track.cells[startRow], n & 0xFF);
    for (int i = 0; i < n && startRow + 1 + i <= endRow; ++i) {
        const int row = startRow + 1 + i;
        if (row < rows) writeColumn(track.cells[row], column, bytes[i]);
    }
}

static void play(Pelorn& engine, const Live::Event& event)
{
    const size_t used = usedBytes(event);
    if (!used) return;
    const int mode = event.payload[0];
    const int pattern = used > 1 ? event.payload[1] : 0;
    const int row = used > 2 ? event.payload[2] : 0;
    if (mode == 0) {
        engine.stopLocked();
    } else if (mode == 1 || mode == 2) {
        // A pattern past the song's or a row past the pattern's end starts nothing.
        if (pattern >= Pelorn::kPatterns || row >= engine.song.patterns[pattern].length()) return;
        engine.playPattern(pattern, uint16_t(row));
    }
}

static void midiInput(const Live::Event& event)
{
    const size_t used = usedBytes(event);
    if (!used) return;
    Parser::MIDI& exchange = Parser::midi;
    // The host's MIDI thread holds this lock only briefly; when it is busy the bytes are lost
    // rather than the block waiting.
    if (!exchange.tryLock()) return;
    for (size_t i = 0; i < used && exchange.inQueue->size() < Parser::MIDI::kQueue; i += 3) {
        const uint8_t data1 = i + 1 < used ? event.payload[i + 1] : 0;
        const uint8_t data2 = i + 2 < used ? event.payload[i + 2] : 0;
        exchange.inQueue->push_back(
            MIDIMessage{MIDIMessage::pack(event.payload[i], data1, data2), 0, nullptr, -1});
    }
    exchange.unlock();
}

void Pelorn::processEvent(const Live::Event& event)
{
    const size_t used = usedBytes(event);
    switch (event.type) {
    case 1:
        Live::status |= 2u;
        if (live.handler)
            live.handler->Receive("pong");
        else
            outSender.pong(used == 1 && event.payload[0] == 1);
        break;
    case 2:
        midiInput(event);
        break;
    case 3:
        if (used) {
            char name[kPayload + 1];
            runCell(*this, payloadText(event, 0, name));
        }
        break;
    case 4:
        setValue(*this, event);
        break;
    case 5:
        if (used) {
            char code[kPayload + 1];
            payloadText(event, 0, code);
            runFreeCode(*this, code);
        }
        break;
    case 6:
        if (used) writeData(*this, event);
        break;
    case 7:
        // The scene, the vision object and the focus belong to the editor's main thread.
        if (used) editorLink().put(editor, event);
        break;
    case 8:
    case 9:
        editorLink().put(editor, event);
        break;
    case 11:
        play(*this, event);
        break;
    default:
        break;
    }
}

void Pelorn::processEvents(Live::Events_T<Live::kEvents>& ring)
{
    bool ran = false;
    // Taken one at a time, so a slow event never holds the ring from its writer.
    Live::Event event;
    while (live.take(ring, event)) {
        processEvent(event);
        ran = true;
    }
    if (ran && playMode < 4) editorLink().markDirty(editor);
}

} // namespace Qx
