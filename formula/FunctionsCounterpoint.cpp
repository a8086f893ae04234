// Counterpoint: a cantus firmus completed from the notes written in one channel, and a
// first-species counterpoint written against a given cantus firmus. No cell is written unless
// the search found a melody.
#include <algorithm>

#include "formula/Counterpoint.h"
#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/PelornParser.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;
using namespace Notes;

namespace {

// The notes of one voice: the cells of a block's start channel from its start row down, at most
// the generator's sixteen; -1 where a cell holds no note or lies past the pattern's rows.
struct Voice
{
    signed char notes[Cantus::kMaxLength];
    // Rows from start to end as written; below 1 for a block written upwards.
    int rows = 0;
    // The rows that exist in the pattern, at most sixteen.
    int length = 0;
};

Voice readVoice(const Block& b)
{
    Voice v;
    std::fill(v.notes, v.notes + Cantus::kMaxLength, static_cast<signed char>(-1));
    const Range& r = b.range;
    v.rows = r.lastRow - r.firstRow + 1;
    v.length = std::clamp(std::min(v.rows, rowLimit(b.pattern) - r.firstRow), 0, int(Cantus::kMaxLength));
    for (int k = 0; k < v.length; ++k) {
        const PelornRow* cell = storedRow(b.pattern, r.firstChannel, r.firstRow + k);
        if (cell && isNote(cell->pitch)) v.notes[k] = static_cast<signed char>(noteOf(cell->pitch));
    }
    return v;
}

// The failure of a destination before any search: a range written upwards, too long, or
// without its first note; null when none.
const char* voiceError(const Voice& v, const char* invalid, const char* noInitialPitch)
{
    if (v.rows < 1) return invalid;
    if (v.rows > Cantus::kMaxLength) return "Maximum length of Cantus Firmus is 16.";
    if (v.length < 1 || v.notes[0] < 0) return noInitialPitch;
    return nullptr;
}

// Major unless the argument is the mode "minor".
int modeOf(const double* args, int n, int at)
{
    if (n <= at) return 0;
    const double v = resolveVariable(args[at]);
    return tag(v) == kChordQuality && payload(v) == 1 ? 1 : 0;
}

// Fills the generator from the voice read and searches; true when a melody was found.
bool search(Cantus& generator, const Voice& voice, int mode)
{
    generator.reset();
    generator.length = voice.length;
    generator.mode = mode;
    std::copy(voice.notes, voice.notes + Cantus::kMaxLength, generator.notes);
    generator.first = voice.notes[0];
    generator.setRange();
    return generator.process(generator.notes, 0) == Cantus::kAccepted;
}

// Writes the melody as plain pitches; a cell without an instrument takes the first cell's.
void writeVoice(const Block& b, const Cantus& generator)
{
    const Range& r = b.range;
    PelornRow* headFound = PelornParser::GetRow(cellAt(r.firstChannel, r.firstRow), b.pattern);
    if (!headFound) return;
    PelornRow& head = *headFound;
    const Instrument instrument = head.instrument;
    for (int k = 0; k < generator.length; ++k) {
        PelornRow* cellFound = PelornParser::GetRow(cellAt(r.firstChannel, r.firstRow + k), b.pattern);
        if (!cellFound) return;
        PelornRow& cell = *cellFound;
        cell.pitch = generator.notes[k];
        if (cell.instrument.number == 0 && cell.instrument.code[0] == 0) cell.instrument = instrument;
    }
}

// Records the block read for the block written whether or not the search succeeded, then fails
// or writes the melody.
double finish(const char* error, const Block& read, const Block& written, const Cantus& generator)
{
    recordBlock(read.range, written.range);
    if (error) return fail(error);
    NoRecording quiet;
    writeVoice(written, generator);
    QX_PASS_FAILURE();
    return 0;
}

} // namespace

double PelornParser::fun_cantus(const double* args, int n)
{
    if (!currentPattern("Internal Error ('cantus').")) return Failed{};
    Block block;
    if (n < 1 || !lookUp(args[0], block)) return fail("Invalid range.");
    const char* error = nullptr;
    static Cantus generator;
    {
        NoRecording quiet;
        Voice voice = readVoice(block);
        error = voiceError(voice, "Invalid range.", "No initial pitch specified for Cantus Firmus.");
        if (!error) {
            signed char& last = voice.notes[voice.length - 1];
            if (last < 0) last = voice.notes[0];
            if (!search(generator, voice, modeOf(args, n, 1)))
                error = "No Cantus Firmus found matching specified criteria.";
        }
    }
    return finish(error, block, block, generator);
}

double PelornParser::fun_species1(const double* args, int n)
{
    if (!currentPattern("Internal Error ('species1').")) return Failed{};
    if (n < 2) return fail("Insufficient arguments for First Species.");
    Block cantus, destination;
    if (!lookUp(args[1], cantus)) return fail("Invalid Cantus Firmus.");
    if (!lookUp(args[0], destination)) return fail("Invalid destination range.");
    const char* error = nullptr;
    static Species1 generator;
    {
        NoRecording quiet;
        const Voice fixed = readVoice(cantus);
        const Voice voice = readVoice(destination);
        error =
            voiceError(voice, "Invalid destination range.", "No initial pitch specified for First Species.");
        // A cantus firmus shorter than the destination is incomplete too.
        if (!error &&
            std::any_of(fixed.notes, fixed.notes + voice.length, [](signed char p) { return p < 0; }))
            error = "Incomplete Cantus Firmus for First Species.";
        if (!error) {
            std::copy(fixed.notes, fixed.notes + Cantus::kMaxLength, generator.cantusFirmus);
            if (!search(generator, voice, modeOf(args, n, 2)))
                error = "No First Species found matching specified criteria.";
        }
    }
    return finish(error, cantus, destination, generator);
}

} // namespace Qx::Formula
