// The formula records of the collaboration stream: a record of outside bytes applied to a cell's
// formula store, which is then written out again and read back whole.
#include <cstdint>

#include "formula/PelornFormula.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 16) return 0;
    Qx::Formula::PelornFormula formula;
    const int used = formula.decode(reinterpret_cast<const char*>(data), size);
    if (used < 0 || size_t(used) > size) __builtin_trap();
    if (used == 0) return 0;
    // What was read writes a record that reads back whole.
    Qx::Stream stream;
    formula.encode(stream);
    Qx::Formula::PelornFormula again;
    if (again.decode(stream.data(), stream.size()) != int(stream.size())) __builtin_trap();
    return 0;
}
