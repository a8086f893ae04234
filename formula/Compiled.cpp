#include "formula/Compiled.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/RenderThread.h"
#include "formula/FormulaError.h"
#include "formula/PelornFormula.h"
#include "formula/PelornParser.h"

namespace Qx::Formula {

namespace {

// Each slot holds a record or null; taking and filling exchange whole slots, so no record is
// handed out twice. The records left go when this code is unloaded.
constexpr int kFailureRecords = 16;
struct FailureRecords
{
    std::atomic<mu::ParserError*> slots[kFailureRecords];
    ~FailureRecords()
    {
        for (auto& slot : slots)
            delete slot.exchange(nullptr);
    }
} failureRecords;

} // namespace

std::unique_ptr<mu::ParserError> takeFailureRecord() noexcept
{
    for (auto& slot : failureRecords.slots)
        if (mu::ParserError* record = slot.exchange(nullptr, std::memory_order_acquire))
            return std::unique_ptr<mu::ParserError>(record);
    return nullptr;
}

void topUpFailureRecords()
{
    for (auto& slot : failureRecords.slots) {
        if (slot.load(std::memory_order_relaxed)) continue;
        auto record = std::make_unique<mu::ParserError>();
        mu::ParserError* empty = nullptr;
        if (slot.compare_exchange_strong(empty, record.get(), std::memory_order_release)) record.release();
    }
}

bool Compiled::wasReported(std::uint32_t key) const
{
    return std::find(reported, reported + reportedCount, key) != reported + reportedCount;
}

void Compiled::markReported(std::uint32_t key)
{
    // The oldest report gives way when the list is full.
    if (reportedCount == kReportedCells)
        std::copy(reported + 1, reported + kReportedCells, reported), --reportedCount;
    reported[reportedCount++] = key;
}

void Compiled::forgetReported(std::uint32_t cell)
{
    // A cell's key with its column byte cleared matches every column of that cell.
    for (int i = 0; i < reportedCount;)
        if ((reported[i] & ~0xFFu) == cell)
            reported[i] = reported[--reportedCount];
        else
            ++i;
}

void swapRecords(Compiled& a, Compiled& b) noexcept
{
    a.source.swap(b.source);
    a.prepared.swap(b.prepared);
    std::swap(a.valid, b.valid);
    std::swap(a.reference, b.reference);
    a.error.swap(b.error);
    std::swap(a.reported, b.reported);
    std::swap(a.reportedCount, b.reportedCount);
}

namespace {

// Compilers kept for reuse, a few per kind of names: a parser is used by one thread at a time,
// and one that has bound names keeps them. They live as long as this code stays loaded; kept per
// thread instead, they would pin a library that a host unloads for as long as the thread that
// compiled lives.
constexpr int kCompilerKinds = 4;
constexpr int kCompilersPerKind = 4;

struct KeptCompiler
{
    std::atomic<bool> busy{false};
    std::unique_ptr<PelornParser> parser;
};
KeptCompiler keptCompilers[kCompilerKinds][kCompilersPerKind];

// A free kept compiler of a kind while it lives, or a compiler of its own when every kept one
// is compiling on another thread.
class CompilerLease
{
public:
    explicit CompilerLease(int kind)
    {
        for (KeptCompiler& k : keptCompilers[kind])
            if (!k.busy.exchange(true, std::memory_order_acquire)) {
                kept = &k;
                break;
            }
        std::unique_ptr<PelornParser>& parser = kept ? kept->parser : own;
        if (!parser) parser = std::make_unique<PelornParser>(PelornParser::CompileOnly{});
        compiler = parser.get();
    }
    ~CompilerLease()
    {
        if (kept) kept->busy.store(false, std::memory_order_release);
    }
    CompilerLease(const CompilerLease&) = delete;
    CompilerLease& operator=(const CompilerLease&) = delete;

    PelornParser* operator->() const { return compiler; }

private:
    KeptCompiler* kept = nullptr;
    std::unique_ptr<PelornParser> own;
    PelornParser* compiler = nullptr;
};

std::shared_ptr<Compiled> compileText(std::string_view text, int names, bool tooLong)
{
    const int kind = std::clamp(names, int(Compiled::kNoNames), int(PelornParser::ControllerNames));
    auto out = std::make_shared<Compiled>();
    out->names = kind;
    topUpFailureRecords();
    if (tooLong) {
        // Refused here, on the thread that set it, so that no thread compiles it later.
        out->source = text;
        out->valid = true;
        out->error = std::make_unique<mu::ParserError>(formulaError("Formula too long."));
        return out;
    }
    const CompilerLease compiler(kind + 1);
    if (kind != Compiled::kNoNames) compiler->BindSongNames(PelornParser::SongNames(kind), out->nameValues);
    compiler->CompileNow(text);
    compiler->TakeCompiled(*out);
    return out;
}

int songColumnNames(int column)
{
    if (column == COLUMN_NOTE_ON || column == COLUMN_NOTE_OFF) return PelornParser::NoteNames;
    return column == COLUMN_CONTROLLER ? PelornParser::ControllerNames : PelornParser::DigitNames;
}

} // namespace

std::shared_ptr<Compiled> compile(std::string_view text, int names)
{
    return compileText(text, names, text.size() > kMaxFormulaText);
}

std::shared_ptr<Compiled> compileSongColumn(std::string_view text, int column)
{
    auto out = std::make_shared<Compiled>();
    out->source = text;
    const bool tooLong = text.size() > kMaxFormulaText;
    const int names = songColumnNames(column);
    for (int part = 1; part <= 2; ++part) {
        const std::string_view piece = songColumnPart(text, part);
        if (!piece.empty()) out->parts[part - 1] = compileText(piece, names, tooLong);
    }
    return out;
}

} // namespace Qx::Formula
