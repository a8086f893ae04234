// The preview page's analysis hooks: pitch statistics of a pattern or the song against the
// analysis record, instrument colours by mean pitch, the corpus, its audition pitch and the
// instruments' analysis tuning.
#include "import/OrderView.h"
#include "import/PatternView.h"
#include "import/PelornViewerUI.h"
#include "import/SampleView.h"
#include "engine/Global.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "score/Vamp.h"
#include "ui/FileBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

// The intervals above the root of chord types 1..9.
struct ChordShape
{
    int count;
    int intervals[3];
};
// Indexed by the record's chord number; entry 0 is empty because only chords 1 to 9 are looked up.
// The root is not listed, since analysePattern counts it before it adds these intervals.
constexpr ChordShape kChords[10] = {
    {0, {}},         {2, {4, 7}},    {2, {3, 7}},     {3, {4, 7, 11}}, {3, {3, 7, 10}},
    {3, {4, 7, 10}}, {3, {3, 6, 9}}, {3, {3, 7, 11}}, {3, {3, 6, 10}}, {3, {4, 8, 11}},
};

// Blends each colour channel from `from` at t = 0 to `to` at t = 1, rounding and clamping to a
// byte: green 128 halfway to 255 gives 191.5, stored as 192. Alpha is not blended; the caller's
// value goes into the lowest byte.
ColourRGB mix(ColourRGB from, ColourRGB to, double t, uint8_t alpha)
{
    const auto lerp = [t](uint8_t a, uint8_t b) {
        return uint32_t(std::clamp(std::lround(a + (double(b) - a) * t), 0L, 255L));
    };
    return ColourRGB(lerp(from.red(), to.red()) << 24 | lerp(from.green(), to.green()) << 16 |
                     lerp(from.blue(), to.blue()) << 8 | alpha);
}

constexpr ColourRGB kLowColour{0x0080FFFF};

} // namespace

// x indexes the histogram unchecked, so callers must keep it within 0..119. An instrument outside
// the slots still counts towards the pitch figures but gets no sum of its own.
void PelornViewerUI::Statistics::add(int x, int instrument)
{
    lowest = lowest < 0 ? x : std::min(lowest, x);
    highest = highest < 0 ? x : std::max(highest, x);
    histogram[x] += 1;
    count += 1;
    const int c = x % 12;
    lowestClass = lowestClass < 0 ? c : std::min(lowestClass, c);
    highestClass = highestClass < 0 ? c : std::max(highestClass, c);
    classHistogram[c] += 1;
    classCount += 1;
    if (instrument >= 0 && instrument < kInstrumentSlots) {
        instruments[instrument].sum += x;
        instruments[instrument].number += 1;
    }
}

const Analysis::Song::Instrument* PelornViewerUI::entryOf(int instrument) const
{
    const Analysis::Song* record = analysis ? analysis->current : nullptr;
    if (!record || instrument < 0 || instrument >= Analysis::Song::kInstruments) return nullptr;
    return &record->instruments[instrument];
}

// The reset comes before the early returns, so an invalid pattern or a missing record leaves empty
// statistics when reset is true and the earlier totals when it is false.
void PelornViewerUI::analysePattern(Statistics& s, int p, bool reset)
{
    if (reset) s.reset();
    if (!song || p < 0 || p >= PelornModule::kPatterns || !analysis->current) return;
    const PelornPattern& pat = song->patterns[p];
    const int rows = std::clamp(pat.length(), 0, int(PelornPatternUI::kRows));
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        const PelornTrack* track = pat.tracks.get(c);
        if (!track || !(song->channels[c].state & 1)) continue;
        // Instrument numbers are one-based in channels and cells and zero-based here. A channel
        // with 0 starts at -1, and its notes are skipped until a cell names an instrument.
        int running = song->channels[c].instrument - 1;
        for (int r = 0; r < rows; ++r) {
            const PelornRow* cell = track->cell(r);
            if (!cell || cell->type() != ICell::Row || cell->isEmpty()) continue;
            // This must precede the pitch test: a cell with an instrument but no note still
            // changes the instrument of the notes that follow.
            if (cell->instrument.number != 0) running = int(cell->instrument.number) - 1;
            if (running < 0) continue;
            if (cell->pitch < 0 || (cell->pitch & 127) > 120) continue;
            const Analysis::Song::Instrument* entry = entryOf(running);
            if (!entry) continue;
            // The record gives the pitch that note 60 sounds at, so the sum is the sounding pitch:
            // note 62 on an instrument of class 2 in octave 5 gives 62 + 2 + 60 - 60 = 64.
            const int n = (cell->pitch & 127) + entry->pitch.pitchclass + 12 * entry->pitch.octave - 60;
            if (n < 0 || n >= kPitches) continue;
            if (entry->timbre != 0 && entry->timbre != Analysis::kTimbreNote &&
                entry->timbre != Analysis::kTimbreChord)
                continue;
            s.add(n, running);
            if (entry->timbre != Analysis::kTimbreChord || entry->chord < 1 || entry->chord > 9) continue;
            const ChordShape& shape = kChords[entry->chord];
            // Chord tones count for the same instrument and so raise its mean: type 1 on 60 adds
            // 64 and 67. Tones past 119 are dropped while the root stays counted.
            for (int k = 0; k < shape.count; ++k)
                if (n + shape.intervals[k] < kPitches) s.add(n + shape.intervals[k], running);
        }
    }
}

void PelornViewerUI::analyseSong(Statistics& s)
{
    s.reset();
    if (!song) return;
    // Passing false accumulates over the order list, so a pattern listed twice weighs twice.
    // Negative entries, such as the end and skip markers, are passed over.
    for (int o = 0; o < OrderView::kOrders; ++o) {
        const int p = song->order.entries[o].layer[0];
        if (p >= 0 && p < PelornModule::kPatterns) analysePattern(s, p, false);
    }
}

int PelornViewerUI::highlight(const Statistics& s)
{
    if (!song) return -1;
    int lowestIndex = -1;
    double lowestMean = 0.0;
    // Slots 0..98 are the song's own instruments, and slots from 99 up continue in the chained
    // list, starting at its index 0.
    PelornInstruments* overflow = song->instruments.chain;
    for (int i = 0; i < kInstrumentSlots; ++i) {
        PelornInstrument* instrument = nullptr;
        if (i < kOwnInstruments && i < song->instruments.count())
            instrument = &song->instruments[i];
        else if (i >= kOwnInstruments && overflow && i - kOwnInstruments < overflow->count())
            instrument = &(*overflow)[i - kOwnInstruments];
        if (!instrument) continue;
        const Statistics::Sum& sum = s.instruments[i];
        ColourRGB colour = COLOUR_WHITE;
        if (s.count == 0) {
            colour = COLOUR_WHITE;
        } else if (sum.number == 0) {
            colour = COLOUR_GREY;
        } else {
            const double mean = sum.sum / sum.number;
            // The middle of the counted range is white. With lowest 40 and highest 80 it is 60: a
            // mean of 70 lies halfway from white to yellow, a mean of 50 halfway from kLowColour
            // to white.
            const double mid = (s.lowest + s.highest) / 2.0;
            // All counted notes on one pitch: the ramp has no width, so every mean is the middle.
            if (s.highest == s.lowest)
                colour = COLOUR_WHITE;
            else if (mean >= mid)
                colour =
                    mix(COLOUR_WHITE, COLOUR_YELLOW, (mean - mid) / (s.highest - mid), COLOUR_YELLOW.alpha());
            else
                colour =
                    mix(kLowColour, COLOUR_WHITE, (mean - s.lowest) / (mid - s.lowest), COLOUR_WHITE.alpha());
        }
        instrument->colour = colour.value;
        if (sum.number >= 1) {
            const double mean = sum.sum / sum.number;
            // The strict comparison keeps the lower slot when two means are equal.
            if (lowestIndex < 0 || mean < lowestMean) {
                lowestIndex = i;
                lowestMean = mean;
            }
        }
    }
    return lowestIndex;
}

void PelornViewerUI::analyse(int flags)
{
    if (flags != -1) analysisFlags = flags;
    const int f = analysisFlags;
    if (f == 0) {
        stats->reset();
        return;
    }
    // The whole song wins when bits 0 and 1 are both set. With bit 2 alone, the statistics and
    // colours stay as they were.
    if (f & 1) {
        analyseSong(*stats);
    } else if (f & 2) {
        const int p = order->patternOf(order->current);
        if (p >= 0 && p < PelornModule::kPatterns)
            analysePattern(*stats, p, true);
        else
            stats->reset();
    }
    if (f & 3) highlight(*stats);
    if (f & 4) analyseSamples();
}

void PelornViewerUI::analyseSamples()
{
    if (VAMP::List(nullptr, nullptr) < 1) {
        if (_global) _global->notify("ERROR: No VAMP plugins installed.", Listener::Message, 1.0f);
        return;
    }
    const PelornListBox& list = files->list;
    if (list.selection < 0 || list.selection >= list.count()) return;
    const std::string& text = list.items[size_t(list.selection)].text;
    if (text.empty() || text[0] == '.' || text[0] == '\\') return;
    samples->analysePitch();
}

void PelornViewerUI::analyseSamples(const Analysis::ID<64>&)
{
    samples->analysePitch();
}

void PelornViewerUI::updatePitch()
{
    if (!song) return;
    for (int i = 0; i < kOwnInstruments; ++i) {
        // Slots holding neither an instrument nor a sample keep their previous tuning. Elsewhere
        // the detune is negated to cancel it, so 25 becomes -25.
        if (!samples->isInstrument(i) && !samples->isSample(i)) continue;
        const Analysis::Song::Instrument* entry = entryOf(i);
        tuning[i] = entry ? -int32_t(entry->pitch.detune) : 1;
    }
}

int32_t PelornViewerUI::analysisTuning(int instrument) const
{
    return instrument >= 0 && instrument < kOwnInstruments ? tuning[instrument] : 0;
}

void PelornViewerUI::setCorpus(Analysis::Corpus* c)
{
    corpus = c;
    // With a null corpus the attached record stays in place, so entryOf still answers from it,
    // while auditionPitch tests the corpus itself and returns 60.
    if (!c || !song) return;
    const Analysis::ID<64> id(song->title);
    Analysis::Song* record = c->getSong(id);
    if (!record->title[0]) {
        // The title keeps what fits before its last byte, the rest of it zeros.
        const size_t n = std::min(std::strlen(id.text), sizeof record->title - 1);
        std::memset(record->title, 0, sizeof record->title - 1);
        std::memcpy(record->title, id.text, n);
        record->value = 0;
    }
    analysis->current = record;
}

Pitch PelornViewerUI::auditionPitch(int instrument) const
{
    const Analysis::Song::Instrument* entry = corpus ? entryOf(instrument) : nullptr;
    if (!entry) return Pitch{60};
    const int k = entry->pitch.pitchclass + 12 * entry->pitch.octave;
    // Undoes the transposition analysePattern applies. Class 2, octave 4 and detune 25 give k = 50
    // and p = 2 - 50 + 120 - 0.25 = 71.75, which sounds as class 2 in octave 5.
    const double p = (k % 12) - k + 60 + 60 - entry->pitch.detune / 100.0;
    if (p >= 0.0 && p < 120.0) {
        // Packs the whole note in the low byte and the hundredths above it: 71.75 becomes 71 and
        // 75. The small addend stops a product just under an integer from losing a hundredth.
        const int v = int(std::trunc(100.0 * p + 0.00001));
        return Pitch{int16_t((v / 100) | (v % 100) << 8)};
    }
    // Values from 125 keep only their whole number. Those from 120 up to 125, like the ones out of
    // range, give -1, which analysePattern treats as no note.
    if (p >= 125.0 && p < 128.0) return Pitch{int16_t(int(std::trunc(p + 0.00001)) & 127)};
    return Pitch{-1};
}

} // namespace Qx
