#pragma once
// A formula text compiled on the thread that set it. The cell keeps the compiled form beside its
// text; the render thread borrows it into a parser for one evaluation, so it never compiles a
// text the editor, a text command or the loader has set.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formula/ParserBase.h"

namespace Qx::Formula {

struct Compiled
{
    // The expression engine's part; empty while the form is inside a parser.
    mu::CompiledForm form;
    std::string source;   // the text it was compiled from
    std::string prepared; // the preprocessed expression
    bool valid = false;   // false until a preparation has finished
    bool reference = false;
    // The text's failure (compiling or evaluating), kept until the text changes.
    std::unique_ptr<mu::ParserError> error;
    // The cells whose failure was reported last: each is reported once while it is among them,
    // and repeating a report allocates nothing.
    static constexpr int kReportedCells = 8;
    std::uint32_t reported[kReportedCells] = {};
    int reportedCount = 0;

    bool wasReported(std::uint32_t key) const;
    void markReported(std::uint32_t key);
    void forgetReported(std::uint32_t cell);
};

// Exchanges everything but the expression engine's part; allocates nothing.
void swapRecords(Compiled& a, Compiled& b) noexcept;

// Compiles a formula text on the calling thread with a parser of its own (built on the thread's
// first use), for the parsers that bind no names of their own. A text that does not compile
// gives a form that carries its error. Not for the render thread.
std::shared_ptr<Compiled> compile(std::string_view text);

// Forms compiled by compile() on this thread, for tests that prove where compilation happens.
std::uint32_t compilationsOnThisThread();

} // namespace Qx::Formula
