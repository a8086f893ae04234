// The bare expression engine: compile and evaluate, twice (the second run takes the compiled form).
#include <cstdint>
#include <string>

#include "formula/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    mu::Parser parser;
    double x = 1.5, y = -2;
    parser.DefineVar("x", &x);
    parser.DefineVar("y", &y);
    try {
        parser.SetExpr(std::string(reinterpret_cast<const char*>(data), size));
        parser.Eval();
        parser.Eval();
    } catch (mu::ParserError&) {
        // A clear error is the expected answer to most inputs.
    }
    return 0;
}
