#pragma once
// Shared helpers of the expression engine tests.
#include "formula/Parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace QxTest {

// A stock parser that lets tests reach the reader and the compiled state.
class InspectableParser : public mu::Parser
{
public:
    mu::ParserTokenReader& Reader() { return *m_pTokenReader; }
    mu::ParserByteCode& ByteCode() { return m_vRPN; }
    const std::vector<double>& StackBuffer() const { return m_vStackBuffer; }
};

// The error that compiling and evaluating expression raises, if any.
inline std::optional<mu::ParserError> ErrorOf(mu::ParserBase& parser, const std::string& expression)
{
    try {
        parser.SetExpr(expression);
        parser.Eval();
    } catch (const mu::ParserError& e) {
        return e;
    }
    return std::nullopt;
}

inline std::optional<mu::ParserError> ErrorOf(const std::string& expression)
{
    mu::Parser parser;
    return ErrorOf(parser, expression);
}

// Compiles and evaluates expression on parser.
inline double ValueOf(mu::ParserBase& parser, const std::string& expression)
{
    parser.SetExpr(expression);
    return parser.Eval();
}

// Code names of the entries of a closed bytecode, END included.
inline std::vector<mu::ECmdCode> Codes(const mu::ParserByteCode& code)
{
    std::vector<mu::ECmdCode> out;
    for (std::size_t i = 0; i < code.GetSize(); ++i)
        out.push_back(code[i].Cmd);
    return out;
}

} // namespace QxTest
