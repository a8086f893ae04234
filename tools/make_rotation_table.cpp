// Writes the panning square's rotation table as raw bytes, for the engine to carry.
//
//   make_rotation_table <output file>
#include "engine/RotationTable.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_rotation_table OUTPUT\n");
        return 2;
    }
    static Qx::Rotation::Table table;
    Qx::Rotation::fill(table);
    std::FILE* out = std::fopen(argv[1], "wb");
    const bool ok = out && std::fwrite(table, sizeof table, 1, out) == 1;
    if (out && std::fclose(out) != 0) return 1;
    return ok ? 0 : 1;
}
