#pragma once
// The built-in instrument library: the rows that describe it (instrument selections, the
// synthesiser and drum-loop rows, the General MIDI program map), the source banks the builder
// reads, and the loaders that fill the engine's library set. The loaders that need the engine
// (its synthesiser, guitars and song lock) are defined with the engine.
#include <cstdint>
#include <string>

namespace Qx {

class Pelorn;

class Library
{
public:
    // One row: a two-character code padded with zero bytes, name, category, and the builder's
    // source bank and program.
    struct Selection
    {
        char code[8];
        const char* name;
        const char* category;
        int32_t bank;
        int32_t program;
    };

    static constexpr int kSelections = 118;
    static constexpr int kSynthSelections = 45;
    static constexpr int kSynthRows = 33; // synthesiser rows 0..32; the drum-loop rows follow
    static constexpr int kPrograms = 128;
    static constexpr int kLibraries = 8;
    static constexpr int kMIDIOuts = 10;

    static const Selection selections[kSelections];
    static const Selection synth_selections[kSynthSelections];
    // The library code of each General MIDI program; null for none.
    static const char* const GMLibraryMap[kPrograms];
    // The builder's source banks: entries 0..2 the SoundFont banks of banks 1..3, entries 4..7 the
    // instrument archives of banks 4..7 (string ensembles, drum loops, drum kits, brass
    // sections). Set by whoever runs the builder; empty otherwise.
    static std::string libraries[kLibraries];

    // Thread body (the argument is the engine): fills the engine's library set from the archive,
    // adds the synthesiser and guitar instruments and prints "Instrument library loaded.".
    static void* loadLibraryThread(void* engine);
    // Adds the 33 synthesiser instruments and the two guitars from the library set's first empty
    // slot on, and fills working patches 0..32: 1, or 0 without a library set or an empty slot.
    static int loadSynths(Pelorn* engine);
    // Refills the working patch of every library synthesiser instrument and gives both guitar
    // models their first preset; false when the engine has no chained set.
    static bool reloadSynths(Pelorn* engine);
    // The row of the first selection whose code is the first two characters of `code`; -1.
    static int findInstrument(const char* code);
    // The bank patch (0..127) that a synthesiser row's program names; -1 for a program outside
    // 1..128 (a broken row).
    static int patchOf(const Selection& row);
    // patchOf synthesiser row `row`; -1 for a row that is no synthesiser row.
    static int synthPatch(int row);
    // The selection row that General MIDI program `program` maps to; -1 for none.
    static int gmRow(int program);
};

} // namespace Qx
