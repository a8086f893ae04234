// A pattern block written as a Standard MIDI File for other applications.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/MIDIFile.h"
#include "engine/Pelorn.h"
#include "model/PelornRow.h"
#include "model/PelornSelection.h"

namespace Qx {

namespace {

constexpr double kTicksPerQuarter = 960.0;
constexpr uint8_t kHeader[] = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                               1,   0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
constexpr long kChunkStart = 14;

// An event at `time`: the delta since the last one in whole ticks, then the message. The file's
// ticks are the times cut to whole ticks, so a fraction lost at one event does not delay the next.
void event(MIDIFile& out, double time, const uint8_t* message, size_t size)
{
    const double delta = MIDIFile::wholeTick(time) - MIDIFile::wholeTick(out.last);
    fputvari(out.file, delta > 0.0 && delta < 268435456.0 ? uint32_t(delta) : 0);
    out.last = time;
    std::fwrite(message, 1, size, out.file);
}

void noteOff(MIDIFile& out, double time, int note)
{
    const uint8_t message[] = {0x80, uint8_t(note), 0};
    event(out, time, message, sizeof message);
}

// A zero beat length or resolution would make every subrow infinitely long.
double ticksPerSubrow(int minorStep, double resolution)
{
    return kTicksPerQuarter / (std::max(minorStep, 1) * (resolution > 0.0 ? resolution : 1.0));
}

} // namespace

int Pelorn::saveMID(const char* path, const PelornSelection& selection)
{
    if (!selection.active || !selection.pattern || !path) return 0;
    PelornModule& s = selection.song ? *selection.song : song;
    // The song's values in one short hold; a pattern of the song is copied in steps, and the file
    // is written from the copy with the lock free.
    if (!s.lock(kLoadLockTimeout)) return 0;
    const double songTempo = s.tempo;
    const double songSpeed = s.speed;
    s.unlock();
    std::unique_ptr<PelornPattern> copy;
    const bool ofTheSong =
        selection.pattern >= s.patterns && selection.pattern < s.patterns + PelornModule::kPatterns;
    if (ofTheSong) {
        copy = std::make_unique<PelornPattern>();
        copyPatternInSteps(*copy, *selection.pattern, &s);
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    const PelornPattern& pattern = copy ? *copy : *selection.pattern;
    MIDIFile out;
    out.file = file;
    std::fwrite(kHeader, 1, sizeof kHeader, file);
    out.tempo(0.0, songTempo);

    // Events are gathered first: a note delayed within its row (SDx) sounds after notes of
    // later subrows of other channels, and the file wants them in time order.
    struct Pending
    {
        double time;
        int kind; // 0 tempo, 1 note off, 2 note on
        int a, b;
    };
    std::vector<Pending> pending;
    int sounding[PelornModule::kChannels];
    std::fill(std::begin(sounding), std::end(sounding), -1);
    const int firstChannel = std::max<int>(selection.start.channel, 0);
    const int lastChannel = std::min<int>(selection.end.channel, PelornModule::kChannels - 1);
    double time = 0.0;
    double resolution = songSpeed;
    double ticks = ticksPerSubrow(pattern.minorStep, resolution);
    for (int r = std::max<int>(selection.start.row, 0); r <= selection.end.row; r++) {
        for (int sub = 0; sub < resolution; sub++) {
            for (int c = firstChannel; c <= lastChannel; c++) {
                const PelornTrack* track = pattern.tracks.get(c);
                const PelornRow* row = track && track->hasCells() ? track->cell(r) : nullptr;
                if (!row || row->isEmpty()) continue;
                const PelornSubrow* data = sub == 0 ? row : row->findSubrow(sub);
                if (!data) continue;
                double at = time;
                if (sub == 0) {
                    const int value = row->parameterValue();
                    if (row->hasEffect('@', -1, -1) && value > 0) pending.push_back({time, 0, value, 0});
                    if (row->hasEffect('A', -1, -1) && value >= 1 && value <= 100) {
                        resolution = value;
                        ticks = ticksPerSubrow(pattern.minorStep, resolution);
                    }
                    // A note delayed by SDx ticks of the row sounds that many subrows later.
                    if (row->hasEffect('S', -1, -1) && (value >> 4) == 0xD && (value & 15) < resolution)
                        at = time + (value & 15) * ticks;
                }
                const int pitch = data->pitch;
                if (pitch < 0 || (pitch > 120 && pitch < 126) || pitch > 127) continue;
                if (sounding[c] >= 0) pending.push_back({at, 1, sounding[c], 0});
                if (pitch >= 126) {
                    sounding[c] = -1;
                    continue;
                }
                const int velocity = data->volume == 65535 ? 127 : std::min(2 * int(data->volume), 127);
                pending.push_back({at, 2, pitch, velocity});
                sounding[c] = pitch;
            }
            time += ticks;
        }
    }
    for (int c = firstChannel; c <= lastChannel; c++)
        if (sounding[c] >= 0) pending.push_back({time, 1, sounding[c], 0});
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& x, const Pending& y) { return x.time < y.time; });
    for (const Pending& e : pending) {
        if (e.kind == 0) {
            out.tempo(e.time, e.a);
        } else if (e.kind == 1) {
            noteOff(out, e.time, e.a);
        } else {
            const uint8_t on[] = {0x90, uint8_t(e.a), uint8_t(e.b)};
            event(out, e.time, on, sizeof on);
        }
    }
    const uint8_t end[] = {0xFF, 0x2F, 0x00};
    event(out, time, end, sizeof end);

    const long size = std::ftell(file);
    const uint32_t length = size >= kChunkStart + 8 ? uint32_t(size - kChunkStart - 8) : 0;
    const uint8_t bytes[] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                             uint8_t(length)};
    bool written = size >= 0 && std::fseek(file, kChunkStart + 4, SEEK_SET) == 0;
    written = written && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // Every write goes through the stream: its error flag and the close catch a full disk.
    written = !std::ferror(file) && written;
    written = std::fclose(file) == 0 && written;
    if (!written) std::remove(path);
    return written ? 1 : 0;
}

} // namespace Qx
