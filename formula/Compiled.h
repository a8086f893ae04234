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

    // The names the form reads as variables (kNoNames, or a PelornParser::SongNames) and their
    // values: a form compiled with names reads them here, so the parser that borrows it writes
    // them here before each evaluation.
    static constexpr int kNoNames = -1;
    int names = kNoNames;
    double nameValues[4] = {};
    // A song formula column's record names only its whole text; its parts, the "ROWS:" part (or
    // the whole text) and the "FRAMES:" part, are compiled with the column's names.
    std::shared_ptr<Compiled> parts[2];
};

// Exchanges everything but the expression engine's part; allocates nothing.
void swapRecords(Compiled& a, Compiled& b) noexcept;

// Compiles a formula text on the calling thread with a parser of its own (built on the thread's
// first use), with no names or with the song names of one kind. A text that does not compile
// gives a form that carries its error; a text over the longest kept is refused. Not for the
// render thread.
std::shared_ptr<Compiled> compile(std::string_view text, int names = Compiled::kNoNames);

// Compiles a song formula column's parts with the names its column reads (digit effects for
// 0..9, the note events' for 10 and 11, the controller's for 12).
std::shared_ptr<Compiled> compileSongColumn(std::string_view text, int column);

// A record for the failure of a form that fails while running on the render thread, which may
// not allocate one: taken from records made beforehand on other threads (compile() tops the
// reserve up); null when the reserve is spent, and the form then fails again, silently, each time
// it runs until its text changes.
std::unique_ptr<mu::ParserError> takeFailureRecord() noexcept;
void topUpFailureRecords();

} // namespace Qx::Formula
