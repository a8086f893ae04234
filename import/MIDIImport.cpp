#include "import/MIDIImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/MemoryFile.h"
#include "base/Palette.h"
#include "engine/MIDIKeys.h"
#include "formula/FormulaValue.h"
#include "import/ModuleImport.h"
#include "model/PelornModule.h"

namespace Qx {

bool MidiEventCompare(const MidiEvent& a, const MidiEvent& b)
{
    return a.time < b.time;
}

bool IsCompoundTime(int numerator, int)
{
    return numerator >= 4 && numerator % 3 == 0;
}

namespace StandardMIDI {

namespace {

constexpr int kFormat0Lists = 17;
constexpr uint32_t kHeaderLength = 6;
constexpr int kMaxNoteOffWalk = 1024;

// Seven bits a byte, most significant first; a run of continuation bytes ends at `end`.
uint32_t readVariable(CMemoryFile& file, const unsigned char* end)
{
    uint32_t value = 0;
    while (file.cursor() < end) {
        const uint8_t b = file.readLE<uint8_t>();
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    return value;
}

void skipTo(CMemoryFile& file, const unsigned char* end)
{
    if (file.cursor() < end) file.moveTo(end);
}

// A chunk id of four printable characters: some other kind of chunk, which a reader skips.
bool isChunkId(const CMemoryFile& file)
{
    if (file.remaining() < 8) return false;
    for (int i = 0; i < 4; i++)
        if (file.cursor()[i] < 0x20 || file.cursor()[i] > 0x7E) return false;
    return true;
}

// Everything one chunk's events need besides the file.
struct ChunkReader
{
    Lists& lists;
    int format;
    int chunk;

    void noteStart(uint32_t time)
    {
        if (!lists.hasStart || time < lists.start) lists.start = time;
        lists.hasStart = true;
    }

    MidiTrack* channelList(uint8_t status)
    {
        const size_t at = format == 0 ? size_t(status & 15) + 1 : size_t(chunk);
        return at < lists.tracks.size() ? &lists.tracks[at] : nullptr;
    }

    void channelMessage(uint32_t time, uint8_t status, uint8_t first, uint8_t second)
    {
        MidiTrack* list = channelList(status);
        if (!list) return;
        const uint8_t type = status & 0xF0;
        if (type == 0x80 || type == 0x90) {
            if (first >= 120) return;
            if (type == 0x90 && second > 0) {
                list->events.push_back({time, status, {first, second, 0}});
                noteStart(time);
                return;
            }
            // A note-off comes before anything else at its time, so that a note struck again
            // at the same tick ends first. The walk back is bounded: a real track never holds
            // that many events at one tick, and chunks that start again at time 0 (several in
            // format 0) must not make reading quadratic.
            std::vector<MidiEvent>& events = list->events;
            auto at = events.end();
            for (int walked = 0; walked < kMaxNoteOffWalk && at != events.begin() && (at - 1)->time >= time;
                 walked++)
                --at;
            events.insert(at, {time, uint8_t(0x90 | (status & 15)), {first, 0, 0}});
            return;
        }
        list->events.push_back({time, status, {first, second, 0}});
    }

    // A meta event's data of `length` bytes at the position: the first `want` are copied (the
    // rest 0) and the whole length is passed over. False when fewer than `want` are there.
    static bool metaData(CMemoryFile& file, uint32_t length, uint8_t* out, uint32_t want)
    {
        const uint32_t held = std::min(length, file.remaining());
        for (uint32_t i = 0; i < want; i++)
            out[i] = i < held ? file.cursor()[i] : 0;
        file.skip(length);
        return length >= want && held >= want;
    }

    void meta(CMemoryFile& file, uint32_t time, uint8_t type, uint32_t length)
    {
        uint8_t d[4] = {};
        switch (type) {
        case 0x51:
            if (metaData(file, length, d, 3)) {
                // The first chunk's tempo map plays from the second list (the first block).
                const size_t at = chunk == 0 ? 1 : size_t(chunk);
                if (at < lists.tracks.size())
                    lists.tracks[at].events.push_back({time, 0x51, {d[0], d[1], d[2]}});
            }
            break;
        case 0x58:
            // A zero numerator or an absurd denominator has no bar length.
            if (metaData(file, length, d, 2) && d[0] > 0 && d[1] <= 30)
                lists.tracks[0].events.push_back({time, 0x58, {d[0], d[1], 0}});
            break;
        case 0x59:
            if (metaData(file, length, d, 2)) lists.tracks[0].events.push_back({time, 0x59, {d[0], d[1], 0}});
            break;
        default:
            file.skip(length);
            break;
        }
    }

    void read(CMemoryFile& file, const unsigned char* end)
    {
        uint32_t time = 0;
        uint8_t running = 0;
        while (file.cursor() < end) {
            time += readVariable(file, end);
            if (file.cursor() >= end) break;
            uint8_t status = *file.cursor();
            if (status < 0x80) {
                if (!running) return skipTo(file, end);
                status = running;
            } else {
                file.skip(1);
            }
            if (status >= 0xF0) {
                if (status == 0xF0 || status == 0xF7) {
                    file.skip(readVariable(file, end));
                    running = 0;
                } else if (status == 0xFA) {
                    noteStart(time);
                } else if (status == 0xFF) {
                    const uint8_t type = file.readLE<uint8_t>();
                    const uint32_t length = readVariable(file, end);
                    if (type == 0x2F) return skipTo(file, end);
                    meta(file, time, type, length);
                } else {
                    return skipTo(file, end);
                }
                continue;
            }
            running = status;
            // A byte with bit 7 set is no data byte; its low bits are kept so a note never
            // reaches a table past 127.
            const uint8_t first = file.readLE<uint8_t>();
            const uint8_t second = (status & 0xE0) == 0xC0 ? 0 : file.readLE<uint8_t>();
            channelMessage(time, status, (status & 0xF0) <= 0x90 ? first : first & 0x7F, second & 0x7F);
        }
    }
};

} // namespace

Probe probe(const unsigned char* bytes, size_t size)
{
    const Probe magic = probeMagic(bytes, size, "MThd");
    if (magic != Probe::Yes) return magic;
    CMemoryFile file(bytes, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    file.skip(4);
    // The header length's bytes, as far as they are present.
    const unsigned char length[4] = {0, 0, 0, kHeaderLength};
    for (size_t i = 0; i < 4 && i < file.remaining(); i++)
        if (file.cursor()[i] != length[i]) return Probe::No;
    file.skip(4);
    file.skip(2); // format
    const uint16_t tracks = file.readBE<uint16_t>();
    const uint16_t division = file.readBE<uint16_t>();
    if (file.overrun()) return Probe::NeedMoreBytes;
    if (division == 0) return Probe::No;
    if (tracks == 0) return Probe::Yes;
    // The first track chunk where the load looks for it.
    for (;;) {
        if (file.remaining() < 8) {
            // What is present of an id could still be one.
            for (uint32_t i = 0; i < 4 && i < file.remaining(); i++)
                if (file.cursor()[i] < 0x20 || file.cursor()[i] > 0x7E) return Probe::No;
            return Probe::NeedMoreBytes;
        }
        if (file.startsWith("MTrk")) return Probe::Yes;
        if (!isChunkId(file)) return Probe::No;
        file.skip(4);
        file.skip(file.readBE<uint32_t>());
    }
}

bool validateHeader(CMemoryFile& file, Header& header)
{
    file.seek(0);
    if (!file.readMagic("MThd")) return false;
    if (file.readBE<uint32_t>() != kHeaderLength) return false;
    header.format = file.readBE<uint16_t>();
    header.tracks = file.readBE<uint16_t>();
    header.division = file.readBE<uint16_t>();
    return header.division != 0 && !file.overrun();
}

ReadResult readTracks(CMemoryFile& file, const Header& header, Lists& lists)
{
    lists.count = header.format == 0 ? kFormat0Lists : header.tracks;
    lists.tracks.assign(size_t(std::max(lists.count, 2)), MidiTrack{});
    for (int chunk = 0; chunk < header.tracks; chunk++) {
        // Chunks of other kinds may stand between the tracks.
        while (isChunkId(file) && !file.startsWith("MTrk")) {
            file.skip(4);
            file.skip(file.readBE<uint32_t>());
        }
        if (file.remaining() < 8 || !file.startsWith("MTrk")) return NoTrackHeader;
        file.skip(4);
        const uint32_t promised = file.readBE<uint32_t>();
        const uint32_t length = std::min(promised, file.remaining());
        ChunkReader reader{lists, header.format, chunk};
        reader.read(file, file.cursor() + length);
    }
    return Read;
}

namespace {

// The conductor state of the pattern layout.
struct Conductor
{
    PelornModule& song;
    int rowsPerBeat = 4;
    int rowsPerBar = 16;
    int barsPerPattern = 16;
    int length = 256;
    int pattern = 0;
    int64_t startRow = 0;

    bool done() const { return pattern >= PelornModule::kPatterns; }

    void close(int rows, bool steps)
    {
        PelornPattern& p = song.patterns[pattern];
        p.setLength(rows == 0 ? 256 : rows);
        if (steps) {
            p.minorStep = rowsPerBeat;
            p.majorStep = rowsPerBar;
        }
        pattern++;
        startRow += rows;
    }

    void timeSignature(int numerator, int power)
    {
        const bool wide = power >= 5; // a denominator of 32 or more
        int beats = numerator;
        if (IsCompoundTime(numerator, 1 << std::min(power, 30))) {
            rowsPerBeat = wide ? 3 : 48 >> power;
            beats = numerator / 3;
        } else {
            rowsPerBeat = wide ? 1 : 16 >> power;
        }
        rowsPerBar = std::min(256, beats * rowsPerBeat);
        barsPerPattern = wide ? 64 : 4 << power;
        if (rowsPerBar * barsPerPattern > 256) barsPerPattern = 1;
        length = std::min(256, barsPerPattern * rowsPerBar);
    }

    void keySignature(int8_t sharps, uint8_t minor)
    {
        const char* name = MIDI_KEY_TO_STRING(sharps, minor);
        if (!name) return;
        Annotation a;
        a.start = {};
        a.end = {};
        a.text = std::string("# ") + name;
        a.colour = COLOUR_LIGHTERRED;
        a.value = Formula::NaN::none;
        song.patterns[pattern].annotations.add(a);
    }
};

} // namespace

void layout(PelornModule& song, MidiTrack& conductor, double scale)
{
    std::vector<MidiEvent>& events = conductor.events;
    if (events.empty()) return;
    std::stable_sort(events.begin(), events.end(), MidiEventCompare);
    Conductor c{song};
    for (const MidiEvent& e : events) {
        const int64_t row = int64_t(std::min(double(e.time) * scale + 0.5, 4294967295.0));
        while (row >= c.startRow + c.length) {
            c.close(c.length, true);
            if (c.done()) return;
        }
        if (e.kind == 0xFA) {
            const int64_t q = (row + c.rowsPerBar - 1) / c.rowsPerBar;
            if (q > 0) c.close(int(std::min<int64_t>(256, q * c.rowsPerBar)), false);
        } else if (e.kind == 0x58 || e.kind == 0x59) {
            const int64_t q = (row - c.startRow) / c.rowsPerBar;
            if (q >= 2) c.close(int(std::min<int64_t>(256, (q + 1) * c.rowsPerBar)), true);
            if (c.done()) return;
            if (e.kind == 0x58)
                c.timeSignature(e.data[0], e.data[1]);
            else
                c.keySignature(int8_t(e.data[0]), e.data[1]);
        }
        if (c.done()) return;
    }
    c.close(c.length, true);
}

int load(Pelorn& engine, CMemoryFile& file, PelornModule& song)
{
    Header header;
    if (!validateHeader(file, header)) {
        Import::error("File is not Standard MIDI File.");
        return Import::NotLoaded;
    }
    if (header.format != 0 && header.tracks == 0) {
        Import::warning("File contains no track data.");
        return Import::Complete;
    }
    Lists lists;
    if (probe(file.data, file.size) != Probe::Yes || readTracks(file, header, lists) != Read) {
        Import::error("Track header not found.");
        return Import::NotLoaded;
    }
    if (lists.hasStart) lists.tracks[0].events.push_back({lists.start, 0xFA, {0, 0, 0}});
    const double scale = 4.0 / header.division;
    layout(song, lists.tracks[0], scale);
    place(engine, song, lists, header.format, scale);
    return Import::Complete;
}

} // namespace StandardMIDI

namespace Import {

int loadMID(Pelorn& engine, const char* path, PelornModule* song)
{
    return loadFile(engine, path, song, [&engine](CMemoryFile& file, PelornModule& target) {
        return StandardMIDI::load(engine, file, target);
    });
}

} // namespace Import

} // namespace Qx
