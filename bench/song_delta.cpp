// The song delta stream on a full pattern (64 tracks of 256 rows) and the 64 channel records:
// encode, diff and decode, beside writing the same pattern and channels through the song
// document writer. The byte counters compare the sizes of the two forms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "model/Channel.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

namespace {

// Fills all 64 × 256 = 16,384 cells by arithmetic on track and row, so every run encodes the same
// content and the byte counters can be compared between runs.
void fillPattern(Qx::PelornPattern& p)
{
    p.setLength(256);
    for (int ch = 0; ch < 64; ++ch)
        for (int row = 0; row < 256; ++row) {
            Qx::PelornSubrow& s = p.tracks[ch].cells[row];
            // Pitches stay within 24 to 95. Track 5, row 10 gives 24 + 75 % 72 = 27. As 7 and 72
            // share no factor, a track repeats a pitch only after 72 rows.
            s.pitch = static_cast<std::int16_t>(24 + (row * 7 + ch) % 72);
            s.instrument.number = static_cast<std::uint16_t>(1 + ch % 16);
            s.volume = static_cast<std::uint16_t>(row % 65);
            // Set on every fourth row only, with the values 0, 4, up to 60, so cells with and
            // without a panning of their own are mixed.
            if (row % 4 == 0) s.panning = static_cast<std::uint16_t>(row % 64);
            if (row % 8 == 0) {
                s.type = 'D';
                s.parameter[0] = '0';
                s.parameter[1] = 'F';
            }
            // Sixteen formulas a track, 1024 in the pattern. These rows are also multiples of 4
            // and 8, so they carry the panning and the command as well.
            if (row % 16 == 0) {
                s.formula.insert(1, "[1:0].pitch + 7");
                s.formula.update();
            }
        }
}

struct Material
{
    Material()
    {
        fillPattern(pattern);
        pattern.index = 7;
        // Copied once the pattern is complete, so the two differ in pitch alone. The loop below
        // visits 64 rows a track, 4096 cells in all. A few of them hold 90 already, such as track
        // 38, row 4: 24 + (28 + 38) % 72 = 90.
        changed = pattern;
        // Every fourth row of every track changes.
        for (int ch = 0; ch < 64; ++ch)
            for (int row = 0; row < 256; row += 4)
                changed.tracks[ch].cells[row].pitch = 90;
        for (int i = 0; i < 64; ++i) {
            channels[i].clear(i);
            std::snprintf(channels[i].name, sizeof channels[i].name, "Strings %d", i);
            channels[i].instrument = 1 + i % 16;
            channels[i].colour = 0x20406080u + static_cast<std::uint32_t>(i) * 0x01020300u;
            // Copied after name, instrument and colour are set, so a channel and its newer version
            // can differ only in volume and panning.
            newerChannels[i] = channels[i];
            newerChannels[i].volume = 40;
            newerChannels[i].panning = i % 65;
        }
        // The encodings are made last, from the finished pattern and channels. The channel records
        // are appended to one stream with nothing between them, in index order, and ChannelsDecode
        // depends on that order.
        pattern.encode(encoded);
        for (const Qx::Channel& c : channels)
            c.encode(channelRecords);
    }

    Qx::PelornPattern pattern;
    Qx::PelornPattern changed;
    Qx::Channel channels[64];
    Qx::Channel newerChannels[64];
    Qx::Stream encoded;
    Qx::Stream channelRecords;
};

Material& material()
{
    // Built on first use, before the timed loop of whichever benchmark runs first, and then shared
    // by them all. A benchmark that altered it would change what the later ones measure.
    static Material m;
    return m;
}

void PatternEncode(benchmark::State& state)
{
    Material& m = material();
    Qx::Stream stream;
    for (auto _ : state) {
        // encode appends to the stream, so without this the stream would grow with each iteration
        // and the byte counter would add up all of them.
        stream.clear();
        m.pattern.encode(stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(PatternEncode)->Unit(benchmark::kMicrosecond);

// A quarter of the rows changed.
void PatternDiff(benchmark::State& state)
{
    Material& m = material();
    Qx::Stream stream;
    for (auto _ : state) {
        stream.clear();
        // The older pattern is the receiver and the newer one the argument; ChannelsDiff keeps the
        // same order.
        m.pattern.diff(m.changed, stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(PatternDiff)->Unit(benchmark::kMicrosecond);

// Nothing changed: the cost of comparing the whole pattern.
void PatternDiffUnchanged(benchmark::State& state)
{
    Material& m = material();
    Qx::Stream stream;
    for (auto _ : state) {
        stream.clear();
        m.pattern.diff(m.pattern, stream);
        benchmark::DoNotOptimize(stream.data());
    }
}
BENCHMARK(PatternDiffUnchanged)->Unit(benchmark::kMicrosecond);

// Into a pattern that already holds the cells, as a peer's copy does.
void PatternDecode(benchmark::State& state)
{
    Material& m = material();
    // Kept outside the loop: the first iteration decodes into a fresh pattern, and each later one
    // over the cells left by the one before.
    Qx::PelornPattern receiver;
    for (auto _ : state) {
        const int used = receiver.decode(m.encoded.data(), m.encoded.size());
        benchmark::DoNotOptimize(used);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.encoded.size()));
}
BENCHMARK(PatternDecode)->Unit(benchmark::kMicrosecond);

void ChannelsEncode(benchmark::State& state)
{
    Material& m = material();
    Qx::Stream stream;
    for (auto _ : state) {
        stream.clear();
        for (const Qx::Channel& c : m.channels)
            c.encode(stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(ChannelsEncode)->Unit(benchmark::kMicrosecond);

void ChannelsDiff(benchmark::State& state)
{
    Material& m = material();
    Qx::Stream stream;
    for (auto _ : state) {
        stream.clear();
        // The differences of all 64 channels land in one stream, so the byte counter is their
        // total.
        for (int i = 0; i < 64; ++i)
            m.channels[i].diff(m.newerChannels[i], stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(ChannelsDiff)->Unit(benchmark::kMicrosecond);

void ChannelsDecode(benchmark::State& state)
{
    Material& m = material();
    Qx::Channel receivers[64];
    for (auto _ : state) {
        // decode returns the number of bytes it used, and at adds these up to find the next
        // record. If the first record takes n bytes, the second is read from offset n with n fewer
        // bytes left.
        std::size_t at = 0;
        for (Qx::Channel& c : receivers)
            at += static_cast<std::size_t>(
                c.decode(m.channelRecords.data() + at, m.channelRecords.size() - at));
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(ChannelsDecode)->Unit(benchmark::kMicrosecond);

// The peer: the same pattern and channel records written as the song document.
void SongDocumentWrite(benchmark::State& state)
{
    Material& m = material();
    auto song = std::make_unique<Qx::PelornModule>();
    // The copies are made before the loop, so only the writing is timed.
    song->patterns[0] = m.pattern;
    for (int i = 0; i < 64; ++i)
        song->channels[i] = m.channels[i];
    char* text = nullptr;
    std::size_t length = 0;
    for (auto _ : state) {
        FILE* file = open_memstream(&text, &length);
        song->save(file, nullptr, Qx::SAVE_NORMAL);
        // The stream has to be closed before text is read, since open_memstream guarantees the
        // pointer and the length only after a flush or close. The buffer then belongs to the
        // caller, who frees it in each iteration.
        std::fclose(file);
        benchmark::DoNotOptimize(text);
        std::free(text);
        text = nullptr;
    }
    // The length outlives the freed text and is that of the last document. It counts everything
    // save writes for the module, not just the pattern and the channels.
    state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(SongDocumentWrite)->Unit(benchmark::kMicrosecond);

} // namespace
