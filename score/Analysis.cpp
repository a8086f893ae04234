/*
 * Reduces lists of pitches to their dominant pitch class or octave, turns a pitch into display
 * text, keeps one annotation record per song and defines the rows of the label tables. Both
 * reductions tally the usable entries into a small array and hand it to one shared vote, while the
 * required share is taken of the whole list. Unusable entries therefore weaken a result without
 * voting themselves.
 */
#include "score/Analysis.h"

#include <cstdio>
#include <cstdlib>

namespace Analysis {

namespace {

// The entry of `counts` that is strictly larger than every other, when it holds at least
// total * share; -1 otherwise.
template <int N> int majority(const int (&counts)[N], std::size_t total, double share)
{
    int winner = 0;
    // A tie matters only at the final maximum, so a new maximum clears it: {2, 2, 3} ties at index
    // 1, then index 2 wins.
    bool tie = false;
    for (int i = 1; i < N; ++i) {
        if (counts[i] > counts[winner]) {
            winner = i;
            tie = false;
        } else if (counts[i] == counts[winner]) {
            tie = true;
        }
    }
    if (tie || counts[winner] < 1) return -1;
    // Reaching the share exactly is enough: 2 of 4 entries pass at 0.5, while 2 of 5 fail because
    // 2.5 > 2.
    if (double(total) * share > double(counts[winner])) return -1;
    return winner;
}

// PitchNone equals C of octave 0 without detune, so such a note does not vote; with a detune it
// does.
bool counts(const Pitch& p)
{
    return p.octave <= 9 && !(p == PitchNone);
}

} // namespace

const char* Pitch::text() const
{
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    // Room for a detune of three digits, which a stored byte can hold.
    static char buffer[8];
    if (octave >= 10) {
        std::snprintf(buffer, sizeof buffer, "---   ");
    } else if (*this == PitchNone) {
        buffer[0] = 0;
    } else {
        const char* name = pitchclass < 12 ? names[pitchclass] : "??";
        // The octave is at most 9 here and takes one digit, so n is 3; a sign, up to three digits
        // and the terminator then just fit the 8 bytes, as in "C#4-128".
        int n = std::snprintf(buffer, sizeof buffer, "%2s%1X", name, unsigned(octave));
        if (detune != 0 && n > 0)
            std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "%c%02d", detune > 0 ? '+' : '-',
                          std::abs(int(detune)));
    }
    return buffer;
}

int Pitches::pitchclass(double share) const
{
    if (empty()) return -1;
    int count[12] = {};
    for (const Pitch& p : *this)
        if (counts(p) && p.pitchclass < 12) ++count[p.pitchclass];
    return majority(count, size(), share);
}

int Pitches::octave(double share) const
{
    if (empty()) return -1;
    int count[10] = {};
    for (const Pitch& p : *this)
        if (counts(p)) ++count[p.octave];
    return majority(count, size(), share);
}

Song* Corpus::getSong(ID<64> id)
{
    // try_emplace leaves an existing record as it is.
    return &songs.try_emplace(id).first->second;
}

// Row 6 is E#, so an id is not simply the pitch class plus 1: E (class 4) is 5, but F (class 5) is
// 7.
const Label TONICS[18] = {
    {0, "(not set)", "--", 0}, {1, "C", "C ", 'q'},       {2, "C#/Db", "C#", '2'},
    {3, "D", "D ", 'w'},       {4, "D#/Eb", "Eb", '3'},   {5, "E", "E ", 'e'},
    {6, "E#", "E#", '4'},      {7, "F", "F ", 'r'},       {8, "F#/Gb", "F#", '5'},
    {9, "G", "G ", 't'},       {10, "G#/Ab", "G#", '6'},  {11, "A", "A ", 'y'},
    {12, "A#/Bb", "Bb", '7'},  {13, "B", "B ", 'u'},      {14, "Other", "<>", 0},
    {15, "Unclear", "??", 0},  {16, "Multiple", "++", 0}, {17, "Not Applicable", "NA", 0},
};

// Keys differ by case: 'l' is Lydian, 'L' Locrian.
const Label MODES[19] = {
    {0, "(not set)", "--", 0},
    {1, "Ionian (Major)", "M ", 'i'},
    {2, "Dorian", "Do", 'd'},
    {3, "Phygian", "Ph", 'p'},
    {4, "Lydian", "Ly", 'l'},
    {5, "Mixolydian", "Mx", 'x'},
    {6, "Aeolian (Natural Minor)", "m ", 'a'},
    {7, "Locrian", "Lo", 'L'},
    {8, "Major Pentatonic", "MP", 'P'},
    // Shares its key with Phygian.
    {9, "Minor Pentatonic", "mP", 'p'},
    {10, "Minor Harmonic", "mh", 'm'},
    {11, "Minor Melodic", "mm", 'M'},
    {12, "Chordal", "Ch", 'c'},
    {13, "Monophonic/Bass only", "Mo", 'b'},
    {14, "Monotonic", "Mt", '1'},
    {15, "Other", "<>", 0},
    {16, "Unclear", "??", 0},
    {17, "Multiple", "++", 0},
    {18, "Not Applicable", "NA", 0},
};

// The ids of Note and Chord must stay equal to kTimbreNote and kTimbreChord.
const Label TIMBRES[10] = {
    {0, "(not set)", "--", '0'}, {1, "Note", "Pi", 'n'},        {2, "Chord", "Ch", 'c'},
    {3, "Phrase", "Ph", 'p'},    {4, "Sound FX", "FX", 's'},    {5, "Drum", "Dr", 'd'},
    {6, "Drum Map", "Mp", 'm'},  {7, "Multisample", "MS", 'M'}, {8, "Other", "<>", 'o'},
    {9, "Unclear", "??", 'u'},
};

const Label CHORDS[13] = {
    {0, "(not set)", "--", 0},
    {1, "Major", "M ", 0},
    {2, "Minor", "m ", 0},
    {3, "Major 7th", "M7", 0},
    {4, "Minor 7th", "m7", 0},
    {5, "Dominant 7th", "7 ", 0},
    {6, "Diminished 7th", "d7", 0},
    {7, "Minor Major 7th", "mM", 0},
    {8, "Half Diminished 7th", "hd", 0},
    {9, "Augmented Major 7th", "+7", 0},
    {10, "Inverted", "In", 0},
    {11, "Other", "<>", 0},
    {12, "Unclear", "??", 0},
};

} // namespace Analysis
