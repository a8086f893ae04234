/*
 * Holds the catalogue of library instruments, finds rows in it by two-character code or MIDI
 * program, and fills an instrument set from the bundled archive. The code is the link between the
 * parts: it is an instrument's label in the set, the key into the catalogue and the entry in the
 * program map. Loading reads the instruments first, then gives them their catalogue categories,
 * then fetches the samples, and last applies a few fixed adjustments and adds the MIDI output
 * instruments. A stop request before the samples are done empties the set again.
 */
#include "instruments/Library.h"

#include <cstring>
#include <memory>

#include "base/Log.h"
#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "base/System.h"
#include "base/Utility.h"
#include "instruments/PelornInstruments.h"

namespace Qx {

// Bank and program drive the builder: banks 1..3 name a SoundFont bank and its preset as
// bank x 128 + preset + 1, banks 4..7 an instrument archive and the 0-based element in it.
const Library::Selection Library::selections[kSelections] = {
    {"Pn", "Grand Piano", "Keyboard", 1, 1},
    {"PP", "Pop Piano", "Keyboard", 1, 1},
    {"Rh", "Electric Piano 1 (Rhodes)", "Keyboard", 1, 5},
    {"EP", "Electric Piano 2 (DX7)", "Keyboard", 1, 6},
    {"Hc", "Harpsichord", "Keyboard", 2, 7},
    {"Gl", "Glockenspiel", "Tuned Percussion", 2, 10},
    {"MB", "Music Box", "Tuned Percussion", 1, 11},
    {"Vb", "Vibraphone", "Tuned Percussion", 1, 12},
    {"Ma", "Marimba", "Tuned Percussion", 1, 13},
    {"Xy", "Xylophone", "Tuned Percussion", 2, 14},
    {"TB", "Tubular Bells", "Tuned Percussion", 2, 15},
    {"Du", "Dulcimer", "Tuned Percussion", 2, 16},
    {"O1", "Drawbar Organ", "Keyboard", 1, 17},
    {"O2", "Percussive Organ", "Keyboard", 1, 19},
    {"O3", "Rock Organ", "Keyboard", 2, 19},
    {"O4", "Church Organ", "Keyboard", 2, 20},
    {"O5", "Reed Organ", "Keyboard", 2, 21},
    {"Ac", "Accordian", "Keyboard", 2, 22},
    {"Hm", "Harmonica", "Woodwind", 2, 23},
    {"G1", "Acoustic Guitar (Nylon)", "Guitar / Bass", 1, 25},
    {"G2", "Acoustic Guitar (Steel)", "Guitar / Bass", 1, 26},
    {"G3", "Electric Guitar (Jazz)", "Guitar / Bass", 2, 27},
    {"G4", "Electric Guitar (Clean)", "Guitar / Bass", 2, 28},
    {"G5", "Electric Guitar (Muted)", "Guitar / Bass", 2, 29},
    {"G6", "Overdriven Guitar", "Guitar / Bass", 1, 30},
    {"B1", "Acoustic Bass", "Guitar / Bass", 2, 33},
    {"B2", "Fingered Bass", "Guitar / Bass", 2, 34},
    {"B3", "Picked Bass", "Guitar / Bass", 1, 35},
    {"B4", "Fretless Bass", "Guitar / Bass", 2, 36},
    {"B5", "Slap Bass 1", "Guitar / Bass", 3, 37},
    {"B6", "Slap Bass 2", "Guitar / Bass", 2, 38},
    {"B7", "Synth Bass 1", "Guitar / Bass", 3, 39},
    {"B8", "Synth Bass 2", "Guitar / Bass", 2, 40},
    {"Vi", "Violin", "Strings", 2, 41},
    {"Va", "Viola", "Strings", 1, 42},
    {"Vc", "Cello", "Strings", 1, 43},
    {"Cb", "Contrabass", "Strings", 2, 44},
    {"Pz", "Pizzicato Strings", "Orchestral", 2, 46},
    {"Hp", "Harp", "Orchestral", 1, 47},
    {"Ti", "Timpani", "Orchestral", 2, 48},
    {"S1", "Strings (Arco)", "Orchestral", 4, 1},
    {"S2", "Strings (Staccato)", "Orchestral", 4, 0},
    {"S3", "Strings (Legato)", "Orchestral", 2, 49},
    {"ST", "Strings (Tremolo)", "Orchestral", 4, 3},
    {"S4", "Synth Strings 1", "Strings", 1, 51},
    {"S5", "Synth Strings 2", "Strings", 2, 52},
    {"Ah", "Choir 1 (Ah)", "Vocal", 1, 53},
    {"Do", "Synth Voice (Do)", "Vocal", 1, 55},
    {"Ht", "Orchestra Hit", "Orchestral", 1, 56},
    {"Tp", "Trumpet", "Brass", 2, 57},
    {"Tb", "Trombone", "Brass", 2, 58},
    {"Tu", "Tuba", "Brass", 2, 59},
    {"Tm", "Muted Trumpet", "Brass", 1, 60},
    {"Hn", "French Horn", "Brass", 1, 61},
    {"Br", "Brass Section", "Orchestral", 1, 62},
    {"BT", "Trumpet Section", "Orchestral", 7, 0},
    {"BH", "Horn Section", "Orchestral", 7, 1},
    {"BN", "Trombone Section", "Orchestral", 7, 2},
    {"Bs", "Synth Brass 1", "Brass", 1, 63},
    {"BS", "Synth Brass 2", "Brass", 3, 63},
    {"Sx", "Soprano Sax", "Woodwind", 1, 65},
    {"Sa", "Alto Sax", "Woodwind", 2, 66},
    {"St", "Tenor Sax", "Woodwind", 2, 67},
    {"Sb", "Baritone Sax", "Woodwind", 3, 68},
    {"Ob", "Oboe", "Woodwind", 2, 69},
    {"HE", "English Horn", "Woodwind", 1, 70},
    {"Bn", "Bassoon", "Woodwind", 2, 71},
    {"Cl", "Clarinet", "Woodwind", 2, 72},
    {"Pi", "Piccolo", "Woodwind", 2, 73},
    {"Fl", "Flute", "Woodwind", 2, 74},
    {"Rc", "Recorder", "Woodwind", 1, 75},
    {"Pp", "Panpipes", "Woodwind", 1, 76},
    {"Bt", "Blown Bottle", "Woodwind", 1, 77},
    {"Sh", "Shahakuchi", "Woodwind", 1, 78},
    {"Wh", "Whistle", "Woodwind", 2, 79},
    {"Oc", "Ocarina", "Woodwind", 3, 80},
    {"L1", "Lead 1 (Square)", "Electronic", 3, 81},
    {"L2", "Lead 2 (Sawtooth)", "Electronic", 2, 82},
    {"L3", "Lead 3 (Calliope)", "Electronic", 2, 83},
    {"L4", "Lead 4 (Chiff)", "Electronic", 1, 84},
    {"L5", "Lead 5 (Bell)", "Electronic", 1, 83},
    {"L6", "Lead 6 (Voice)", "Electronic", 1, 86},
    {"L7", "Lead 7 (Fifths)", "Electronic", 2, 87},
    {"L8", "Lead 8 (Bass & Lead)", "Electronic", 3, 88},
    {"P1", "Pad 1 (New Age)", "Electronic", 1, 89},
    {"P2", "Pad 2 (Warm)", "Electronic", 1, 90},
    {"P3", "Pad 3 (Polysynth)", "Electronic", 1, 91},
    {"P4", "Pad 4 (Space Voice)", "Electronic", 1, 92},
    {"P5", "Pad 5 (Bowed)", "Electronic", 2, 93},
    {"P6", "Pad 6 (Metallic)", "Electronic", 3, 94},
    {"P7", "Pad 7 (Halo)", "Electronic", 1, 95},
    {"P8", "Pad 8 (Sweep)", "Electronic", 2, 96},
    {"Si", "Sitar", "Guitar / Bass", 1, 105},
    {"Bj", "Banjo", "Guitar / Bass", 2, 106},
    {"Ko", "Koto", "Guitar / Bass", 1, 108},
    {"Ka", "Kalimba", "Tuned Percussion", 1, 109},
    {"SD", "Steel Drums", "Tuned Percussion", 2, 115},
    {"Wb", "Woodblock", "Tuned Percussion", 1, 116},
    {"DR", "Standard Drum Kit", "Drums / Percussion", 6, 0},
    {"DM", "Electronic Drum Kit", "Drums / Percussion", 6, 1},
    {"DI", "Room / Indie Kits", "Drums / Percussion", 6, 2},
    {"DP", "Power / Heavy Kits", "Drums / Percussion", 6, 3},
    {"DJ", "Jazz / Brush Kits", "Drums / Percussion", 6, 4},
    {"DH", "Hip Hop / Urban Kits", "Drums / Percussion", 6, 5},
    {"DO", "Orchestral Percussion", "Drums / Percussion", 6, 6},
    {"DW", "World Percussion", "Drums / Percussion", 6, 7},
    {"LG", "Drum Loop 1 (Getaway)", "Drum Loops", 5, 0},
    {"LN", "Drum Loop 2 (Nasty)", "Drum Loops", 5, 1},
    {"LE", "Drum Loop 3 (Calmore)", "Drum Loops", 5, 2},
    {"LF", "Drum Loop 4 (Fuzzy)", "Drum Loops", 5, 3},
    {"LP", "Drum Loop 5 (Wendral)", "Drum Loops", 5, 4},
    {"LO", "Drum Loop 6 (Orleans)", "Drum Loops", 5, 5},
    {"LR", "Drum Loop 7 (Rusty)", "Drum Loops", 5, 6},
    {"LM", "Drum Loop 8 (Mondjam)", "Drum Loops", 5, 7},
    {"LS", "Drum Loop 9 (Solo)", "Drum Loops", 5, 8},
    {"LW", "Drum Loop 10 (Water)", "Drum Loops", 5, 9},
    {"LC", "Drum Loop 11 (Chief)", "Drum Loops", 5, 10},
    {"LA", "Drum Loop 12 (Amen @ 137bpm)", "Drum Loops", 5, 11},
};

// Rows 0..32: the synthesiser instruments, program = the 1-based bank patch. Rows 33..44: the
// drum loops' display names.
const Library::Selection Library::synth_selections[kSynthSelections] = {
    {"02", "BA_AnaBass", "Synthesiser", 5, 2},
    {"10", "BA_Deepness", "Synthesiser", 5, 10},
    {"18", "BA_Hiphop BaZZ", "Synthesiser", 5, 18},
    {"32", "BA_I like to move it", "Synthesiser", 5, 32},
    {"25", "BA_SawBass", "Synthesiser", 5, 25},
    {"69", "BA_Soaring", "Synthesiser", 5, 69},
    {"03", "BR_French HornZ", "Synthesiser", 5, 3},
    {"48", "BR_Slow Synthbrass", "Synthesiser", 5, 48},
    {"70", "BR_Trombrato", "Synthesiser", 5, 70},
    {"66", "FX_Hell's Bell", "Synthesiser", 5, 66},
    {"12", "FX_Marsian Pan Flute", "Synthesiser", 5, 12},
    {"35", "KY_Zup's Organ", "Synthesiser", 5, 35},
    {"21", "KY_Garage Organ", "Synthesiser", 5, 21},
    {"13", "KY_Lullaby", "Synthesiser", 5, 13},
    {"01", "KY_Rhodes", "Synthesiser", 5, 1},
    {"42", "KY_What They Called Pian", "Synthesiser", 5, 42},
    {"22", "LD_Lonely Square Lead", "Synthesiser", 5, 22},
    {"57", "LD_Mod Perc", "Synthesiser", 5, 57},
    {"14", "LD_Morpher", "Synthesiser", 5, 14},
    {"29", "LD_PWM Lead", "Synthesiser", 5, 29},
    {"53", "LD_Sweeping Dist", "Synthesiser", 5, 53},
    {"06", "LD_Transortion", "Synthesiser", 5, 6},
    {"37", "PA_Fairies", "Synthesiser", 5, 37},
    {"15", "PA_Tovinesque", "Synthesiser", 5, 15},
    {"07", "PA_Long Pad", "Synthesiser", 5, 7},
    {"16", "ST_Away", "Synthesiser", 5, 16},
    {"08", "ST_TovinStrings", "Synthesiser", 5, 8},
    {"54", "SY_Lofi Squares", "Synthesiser", 5, 54},
    {"38", "SY_Nasty", "Synthesiser", 5, 38},
    {"58", "SY_Nice Saws", "Synthesiser", 5, 58},
    {"24", "SY_Old Saw Percs", "Synthesiser", 5, 24},
    {"49", "SY_Random Arp", "Synthesiser", 5, 49},
    {"83", "SY_yasg", "Synthesiser", 5, 83},
    {"LG", "Loop 1 (Getaway @ 126bpm)", "Drum Loops", 5, 0},
    {"LN", "Loop 2 (Nasty @ 101bpm)", "Drum Loops", 5, 1},
    {"LE", "Loop 3 (Calmore @ 103bpm)", "Drum Loops", 5, 2},
    {"LF", "Loop 4 (Fuzzy @ 112bpm)", "Drum Loops", 5, 3},
    {"LP", "Loop 5 (Wendral @ 125bpm)", "Drum Loops", 5, 4},
    {"LO", "Loop 6 (Orleans @ 116bpm)", "Drum Loops", 5, 5},
    {"LR", "Loop 7 (Rusty @ 98bpm)", "Drum Loops", 5, 6},
    {"LM", "Loop 8 (Mondjam @ 96bpm)", "Drum Loops", 5, 7},
    {"LS", "Loop 9 (Solo @ 110bpm)", "Drum Loops", 5, 8},
    {"LW", "Loop 10 (Water @ 116bpm)", "Drum Loops", 5, 9},
    {"LC", "Loop 11 (Chief @ 100bpm)", "Drum Loops", 5, 10},
    {"LA", "Loop 12 (Amen @ 137bpm)", "Drum Loops", 5, 11},
};

// Indexed by the 0-based program. Several programs may share a code, as 1 and 3 both use "PP", and
// a null entry, as for 96..103 and 116..127, means that the library offers nothing for that
// program.
const char* const Library::GMLibraryMap[kPrograms] = {
    "Pn",    "PP",    "EP",    "PP",    "Rh",    "EP",    "Hc",    "Rh",    "MB",    "Gl",    "MB",
    "Vb",    "Ma",    "Xy",    "TB",    "Du",    "O1",    "O2",    "O3",    "O4",    "O5",    "Ac",
    "Hm",    "Ac",    "G1",    "G2",    "G3",    "G4",    "G5",    "G6",    "G6",    "G4",    "B1",
    "B2",    "B3",    "B4",    "B5",    "B6",    "B7",    "B8",    "Va",    "Va",    "Vc",    "Cb",
    "S1",    "Pz",    "Hp",    "Ti",    "S1",    "S1",    "S4",    "S5",    "Ah",    "Oh",    "Do",
    "Ht",    "Tp",    "Tb",    "Tu",    "Tm",    "Hn",    "Br",    "Bs",    "BS",    "Sx",    "Sa",
    "St",    "Sb",    "Ob",    "HE",    "Bn",    "Cl",    "Pi",    "Fl",    "Rc",    "Pp",    "Bt",
    "Sh",    "Wh",    "Oc",    "L1",    "L2",    "L3",    "L4",    "L5",    "L6",    "L7",    "L8",
    "P1",    "P2",    "P3",    "P4",    "P5",    "P6",    "P7",    "P8",    nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, "Si",    "Bj",    "G2",    "Ko",    "Ka",    "Ac",
    "Va",    "Ob",    "Xy",    "Wb",    "SD",    "Wb",    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::string Library::libraries[kLibraries];

namespace {

// Replaces the status text with an empty one; without a listener there is nothing to clear.
void clearStatusLine()
{
    if (Listener* log = SharedObject::listener()) log->notify(std::string(), Listener::Status, -1.0f);
}

} // namespace

// Finds the catalogue row of an instrument label. Only the first two characters count, so "Pn2"
// finds the row of "Pn", and case matters: "TB" is Tubular Bells while "Tb" is Trombone. The
// answer is -1 for a null, empty or unknown code, and callers must test for it before using it as
// an index.
int Library::findInstrument(const char* code)
{
    if (!code || !code[0]) return -1;
    for (int i = 0; i < kSelections; i++)
        if (selections[i].code[0] == code[0] && selections[i].code[1] == code[1]) return i;
    return -1;
}

// Turns the 1-based program of a row into a 0-based patch number: program 83 gives 82.
int Library::patchOf(const Selection& row)
{
    // A program outside the bank is a broken row: it names no patch.
    return row.program >= 1 && row.program <= kPrograms ? row.program - 1 : -1;
}

// Rows from kSynthRows on are refused because they are drum loops, whose program is an element
// number in an archive and would pass for a patch. Row 0, with program 2, gives patch 1.
int Library::synthPatch(int row)
{
    return row >= 0 && row < kSynthRows ? patchOf(synth_selections[row]) : -1;
}

// Goes from a 0-based program through its code to the first catalogue row with that code. Program
// 4 maps to "Rh", which is row 2; program 96 has no code and gives -1.
int Library::gmRow(int program)
{
    if (program < 0 || program >= kPrograms || !GMLibraryMap[program]) return -1;
    const char* code = GMLibraryMap[program];
    // Comparing three characters takes in the terminator, so the codes must match completely,
    // unlike in findInstrument().
    for (int i = 0; i < kSelections; i++)
        if (std::strncmp(selections[i].code, code, 3) == 0) return i;
    return -1;
}

// Fills the set from the library archive and adds the MIDI output instruments. True only when the
// archive was read completely and no stop came. Without an archive the answer is false, yet the
// MIDI outputs are still added, so false does not mean an empty set. `sampleTotal` may be null; it
// goes to 0 at the start, to the number of samples once the instruments are read, and back to 0
// after a stop.
bool PelornInstruments::loadLibrary(std::atomic<int>* sampleTotal, const std::atomic<bool>* stop)
{
    materialise();
    // Needed twice, for the instruments and later for the sample data, so it has to stay open
    // until the samples are loaded.
    auto archive = std::make_unique<CMemoryFile>();
    char path[4096];
    bool complete = false;
    int samples = 0;
    if (sampleTotal) sampleTotal->store(0, std::memory_order_release);
    if (System::GetResourcePath(path, "Instruments.zip", nullptr) && archive->open(path))
        complete = load(*archive, true, &samples, stop) == 2;
    // Stored before the sample loading starts, so that another thread can measure its progress
    // against the total from the beginning.
    if (sampleTotal) sampleTotal->store(samples, std::memory_order_release);

    // After a stop during the archive read, the categories and samples are skipped and control
    // goes straight to the clean-up below.
    if (!stopped(stop)) {
        // Each change is made on a copy and stored whole.
        for (int i = 0; i < instrumentCount; i++) {
            // The catalogue decides the category of an instrument whose label it knows; one with
            // an unknown label keeps its own. Instruments that already agree are not edited, which
            // saves a copy.
            const int row = Library::findInstrument(instrumentArray[i].label);
            if (row >= 0 && instrumentArray[i].category != Library::selections[row].category)
                edit(i, [&](PelornInstrument& in) { in.category = Library::selections[row].category; });
        }
        // The workers run even without an archive: they find nothing and end.
        loadSamplesThreaded<2>::run(*this, *archive, stop);
    }
    // Tested a second time because the request can also arrive while the samples load. This is the
    // last look at it: a stop that comes later no longer has any effect.
    if (stopped(stop)) {
        // Instruments whose samples never came would play silence or half a kit: the set goes
        // back to empty, so that the next loader starts from nothing.
        guardedClear();
        // The total goes back to 0 together with the set, so that nobody waits for samples of
        // instruments that are gone.
        if (sampleTotal) sampleTotal->store(0, std::memory_order_release);
        clearStatusLine();
        return false;
    }

    // The adjustments below address slots 0 and 104 by number and so depend on the archive's
    // order. After a partial load those slots could hold something else or nothing.
    if (complete) {
        edit(0, [](PelornInstrument& in) {
            in.cutoff = 20;
            in.filterVelocity = 100;
        });
        // Envelope 2 is the one saved with the pitch section; it is switched off, and its contents
        // stay.
        edit(104, [](PelornInstrument& in) { in.envelopes[2].enabled = 0; });
        // Rows 33..44 give the drum loops their longer display names: the instrument labelled "LG"
        // becomes "Loop 1 (Getaway @ 126bpm)".
        for (int row = Library::kSynthRows; row < Library::kSynthSelections; row++) {
            const Library::Selection& loop = Library::synth_selections[row];
            const int n = find(loop.code);
            // An answer of instrumentCount or more is taken as not found, and that loop is passed
            // over.
            if (n < instrumentCount) edit(n, [&](PelornInstrument& in) { in.setName(loop.name); });
        }
    }

    // The ten slots from the first empty one are taken whether or not they are empty.
    const int first = firstEmpty();
    // Also ends at the last slot: if only three slots remain from the first empty one on, just
    // channels 1 to 3 get an instrument.
    for (int n = 1; first >= 0 && n <= Library::kMIDIOuts && first + n - 1 < instrumentCount; n++) {
        edit(first + n - 1, [n](PelornInstrument& in) {
            const std::string name = "MIDI Out (Ch " + std::to_string(n) + ")";
            in.setName(name.c_str());
            in.category = "External / MIDI";
            // The remainder keeps the number to a single digit, so that ten counts as 0.
            Qx::snprintf(in.label, 2, "M%d", n % 10);
            in.midiOut = 1;
            // save() leaves this port name out of the file, so an instrument without a stored name
            // is one on this port.
            in.midiPortName = "(Plugin Host)";
            in.midiPortIndex = 0;
            // Channels count from 1 and programs from 0, so the tenth instrument gets channel 10
            // and program 9.
            in.midiChannel = n;
            in.midiProgram = n - 1;
            in.newNoteAction = 2;
            in.duplicateCheck = 1;
            in.duplicateAction = 1;
        });
    }

    clearStatusLine();
    archive.reset();
    // Tells about the archive alone; whether all ten MIDI outputs found a slot does not show in
    // it.
    return complete;
}

} // namespace Qx
