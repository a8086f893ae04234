// The evaluation layer: preparing texts, evaluating them into cells and reporting errors.
#include <cstdio>
#include <algorithm>
#include <locale>
#include <cstring>
#include <memory>

#include "base/MIDIMessage.h"
#include "base/Profiler.h"
#include "base/RenderThread.h"
#include "engine/Global.h"
#include "engine/PelornContext.h"
#include "formula/Compiled.h"
#include "formula/FormulaError.h"
#include "formula/PelornErrors.h"
#include "formula/PelornParser.h"
#include "formula/Preprocessor.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;

namespace {

const char* const kColumnNames[] = {"",       ".pitch",  ".instr", ".volume", ".pan",
                                    ".depth", ".effect", ".type",  ".param"};

void notifyError(const char* text)
{
    if (_global) _global->notify(text, Listener::Message, 1.0f);
}

// Clears the busy flag on every way out.
struct BusyScope
{
    explicit BusyScope(bool& flag) : flag(flag) { flag = true; }
    ~BusyScope() { flag = false; }
    bool& flag;
};

// Nothing but spaces, line feeds and comment lines.
bool isBlank(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (text[i] != ' ' && text[i] != '\n') {
            return false;
        }
    }
    return true;
}

Profile::Parser* parserProfile()
{
    return PelornParser::m ? static_cast<Profile::Parser*>(PelornParser::m->profile) : nullptr;
}

} // namespace

double PelornParser::Process(const std::string& text, bool reference)
{
    if (busy) return null;
    BusyScope scope(busy);
    if ((!state.valid || state.reference != reference || state.source != text) &&
        !PrepareKeepingFailure(text, reference))
        return null;
    // A text that failed is skipped until it changes: no exception on every evaluation.
    if (state.error) {
        ReportOnce(*state.error, m ? m->cell : Position{}, 0);
        return null;
    }
    try {
        double value;
        if (const mu::ParserError* failure = EvalPrepared(value)) {
            ReportOnce(*failure, m ? m->cell : Position{}, 0);
            return null;
        }
        return value;
    } catch (mu::ParserError& error) {
        ReportOnce(error, m ? m->cell : Position{}, 0);
        return null;
    }
}

// On the render thread, and inside an evaluation that keeps its failures (a code read, f()),
// failures are kept as a status; elsewhere they throw.
static bool failuresAsStatus()
{
    return RenderThread::current() || mu::tOpenStatus;
}

template <class Run> bool PelornParser::RunKeepingFailure(const Run& run)
{
    if (!failuresAsStatus()) {
        run();
        return true;
    }
    runStatus.failed = false;
    {
        const mu::StatusScope open(runStatus);
        run();
    }
    return !runStatus.failed;
}

bool PelornParser::PrepareKeepingFailure(const std::string& text, bool reference)
{
    if (!mu::tOpenStatus) {
        Prepare(text, reference);
        return true;
    }
    // Compiling throws; inside an evaluation that keeps its failures the error goes no further
    // than here and becomes that evaluation's failure, as the exception would have.
    try {
        Prepare(text, reference);
        return true;
    } catch (mu::ParserError& error) {
        mu::Raise(error);
        return false;
    }
}

const mu::ParserError* PelornParser::EvalPrepared(double& value)
{
    if (state.error) {
        if (failuresAsStatus()) return state.error.get();
        throw mu::ParserError(*state.error);
    }
    try {
        if (RunKeepingFailure([&] { value = Eval(); })) return nullptr;
        // Kept in a record made beforehand; with none left the text fails again next time, its
        // report still given once.
        if (std::unique_ptr<mu::ParserError> record = takeFailureRecord()) {
            *record = runStatus.error;
            state.error = std::move(record);
        }
        return &runStatus.error;
    } catch (mu::ParserError& error) {
        // Kept, whether compiling or evaluating failed: the text is neither compiled nor run
        // again until it changes, and its failure is reported once.
        state.error = std::make_unique<mu::ParserError>(error);
        throw;
    }
}

void PelornParser::ReportOnce(const mu::ParserError& error, const Position& cell, int column)
{
    const uint32_t key = (cellKey(cell) & ~0xFFu) | (uint32_t(column) & 0xFF);
    if (state.wasReported(key)) return;
    try {
        HandleError(error, cell, column);
    } catch (...) {
        notifyError("ERROR: <Formula error information unavailable>\n");
    }
    state.markReported(key);
}

void PelornParser::Process(PelornSubrow& subrow, const char* text, int column)
{
    Process(subrow, std::string_view(text), column);
}

void PelornParser::Process(PelornSubrow& subrow, std::string_view text, int column)
{
    static const std::shared_ptr<Compiled> none;
    Process(subrow, text, column, none);
}

void PelornParser::Exchange(Compiled& other) noexcept
{
    // The parser's own form waits in the borrowed record until the same call swaps it back.
    swapRecords(state, other);
    SwapCompiled(other.form);
}

void PelornParser::TakeCompiled(Compiled& out) noexcept
{
    SwapCompiled(out.form);
    swapRecords(state, out);
}

void PelornParser::Process(PelornSubrow& subrow, std::string_view text, int column,
                           const std::shared_ptr<Compiled>& compiled)
{
    if (busy) {
        notifyError("ERROR: Nested calls (run(), f(), etc.) not supported.");
        return;
    }
    BusyScope scope(busy);
    if (isBlank(text)) return;
    if (compiled && compiled->valid && !compiled->reference && compiled->names == BorrowableNames() &&
        compiled->source == text) {
        // Held here as well: the formula may clear the very cell that owns the form.
        const std::shared_ptr<Compiled> borrowed = compiled;
        // The form reads its names from its own record.
        if (songNamesBound) std::copy(std::begin(songNames), std::end(songNames), borrowed->nameValues);
        struct Return
        {
            PelornParser& parser;
            Compiled& form;
            ~Return() { parser.Exchange(form); }
        };
        Exchange(*borrowed);
        const Return back{*this, *borrowed};
        ProcessPrepared(subrow, column);
        return;
    }
    try {
        if (!state.valid || state.reference || state.source != text) Prepare(std::string(text), false);
    } catch (mu::ParserError& error) {
        ReportOnce(error, m ? m->cell : Position{}, column);
        return;
    }
    ProcessPrepared(subrow, column);
}

void PelornParser::ProcessPrepared(PelornSubrow& subrow, int column)
{
    const Position cell = m ? m->cell : Position{};
    if (state.error) {
        ReportOnce(*state.error, cell, column);
        return;
    }
    try {
        double value;
        if (const mu::ParserError* failure = EvalPrepared(value)) {
            ReportOnce(*failure, cell, column);
            return;
        }
        // The value's assignment fails like a function (a value of the wrong kind): reported,
        // not kept, as the next value may fit.
        if (column != 9 && !RunKeepingFailure([&] { Assign(subrow, value, column); })) {
            ReportOnce(runStatus.error, cell, column);
            return;
        }
        if (m) {
            const uint32_t key = cellKey(m->cell);
            const uint32_t unstamped = (key & ~0xFFu) | 0xFFu;
            const uint32_t stamped = (key & ~0xFFu) | (uint32_t(column) & 0xFF);
            for (uint32_t i = m->dependencyCount; i-- > 0;) {
                Context::Dependency& d = m->dependencies[i];
                if (d.formula[0] != unstamped) break;
                d.formula[0] = d.formula[1] = stamped;
            }
            if (errors) errors->removeCell(key);
            // A later failure of this cell is news again.
            state.forgetReported(key & ~0xFFu);
        }
    } catch (mu::ParserError& error) {
        ReportOnce(error, cell, column);
    }
}

void PelornParser::Process(PelornSubrow& subrow)
{
    if (!m) return;
    ProfilerType<1, 1>::Scope profile(parserProfile());
    m->commands.reset();
    auto record = [](bool code) {
        if (!_global) return;
        if (_global->activityCount >= 0 && _global->activityCount < Global::kActivities) {
            auto& a = _global->activities[_global->activityCount++];
            a.cell = cellKey(m->cell);
            a.state = uint8_t(m->pattern ? m->pattern->index : 0);
        }
        ++(code ? _global->codeFormulasRun : _global->columnFormulasRun);
    };
    const auto* code = subrow.formula.list.find(9);
    if (code && !code->text.empty()) {
        m->cell.column = 9;
        Process(subrow, code->text, 9, code->compiled);
        record(true);
    }
    for (auto* item = subrow.formula.list.head; item; item = item->next) {
        if (item->column == 9) continue;
        m->cell.column = uint8_t(item->column);
        Process(subrow, item->text, item->column, item->compiled);
        record(false);
    }
}

void PelornParser::ApplyFormula(PelornSubrow& subrow, PelornModule* song, PelornPattern* pattern,
                                const Position& cell, bool record)
{
    if (!m) return;
    m->pattern = pattern;
    m->song = song;
    m->cell = cell;
    runBound(subrow, song, record);
}

void PelornParser::ApplyFormula(PelornSubrow& subrow, PelornModule* song, PelornPlayback* playback,
                                const Position& cell, bool record)
{
    if (!m) return;
    m->playback = playback;
    m->pattern = playback ? playback->pattern : nullptr;
    m->song = song;
    m->cell = cell;
    runBound(subrow, song, record);
}

void PelornParser::runBound(PelornSubrow& subrow, PelornModule* song, bool record)
{
    // The render thread already holds the song lock, so its single try always succeeds there.
    if (song && !song->lock(kLockForever)) return;
    if (record) {
        Process(subrow);
    } else {
        m->recording = false;
        Process(subrow);
        m->recording = true;
    }
    if (song) song->unlock();
}

void PelornParser::RunCode(const std::string& text, const Position& cell)
{
    BusyScope scope(busy);
    if ((!state.valid || state.reference || state.source != text) && !PrepareKeepingFailure(text, false))
        return;
    try {
        double value;
        if (const mu::ParserError* failure = EvalPrepared(value)) {
            // Reported here, against the cell read, and passed on as the reading formula's own.
            HandleError(*failure, cell, 9);
            mu::Raise(*failure);
        }
    } catch (mu::ParserError& error) {
        HandleError(error, cell, 9);
        throw;
    }
}

void PelornParser::Prepare(const std::string& text, bool reference)
{
    // A compiler on another thread keeps out of the engine's profile.
    ProfilerType<1, 1>::Scope profile(sharesContext ? parserProfile() : nullptr);
    // Compiling only: the render thread runs forms compiled elsewhere and builds no locale.
    const char point = std::use_facet<std::numpunct<char>>(std::locale()).decimal_point();
    if (GetArgSep() == point) Error(mu::ERR_SEPARATOR_CLASH);
    // A text that fails to prepare must not leave the cache naming it: the compiled form would
    // still be the previous formula's.
    state.valid = false;
    state.error.reset();
    state.reportedCount = 0;
    state.prepared.clear();

    std::string joined = joinContinuations(text);
    lowerCaseFormula(joined);
    if (reference) {
        size_t dot = joined.rfind('.');
        if (dot != std::string::npos) joined[dot] = '\xB7';
    }
    state.source = text;
    state.reference = reference;
    try {
        state.prepared = PelornPreprocessor::run(joined, &sourceSpans);
        spansText = state.prepared;
        SetExpr(state.prepared);
    } catch (mu::ParserError& error) {
        // Cached as failed: Eval would still run the previous formula's compiled form.
        state.error = std::make_unique<mu::ParserError>(error);
        state.valid = true;
        throw;
    }
    state.valid = true;
}

bool PelornParser::CompileNow(std::string_view text)
{
    try {
        Prepare(std::string(text), false);
        Compile();
        return true;
    } catch (mu::ParserError& error) {
        if (!state.error) state.error = std::make_unique<mu::ParserError>(error);
        state.valid = true;
        return false;
    }
}

void PelornParser::LocateError(mu::EErrorCodes& code, int& pos, std::string& token,
                               std::string& expression) const
{
    // The parser holds the text with a space after it.
    std::string_view parsed = expression;
    if (!parsed.empty() && parsed.back() == ' ') parsed.remove_suffix(1);
    if (parsed != spansText) return;
    const std::string& typed = state.source;
    if (pos >= 0) {
        const SourcePosition at = sourcePosition(sourceSpans, pos);
        pos = std::min(at.position, int(typed.size()));
        // A token the rewrite added past the last of the text, such as the closing bracket
        // around it: to the person the text just ended there.
        if (!at.copied && typed.find_first_not_of(" \t\r\n", size_t(pos)) == std::string::npos) {
            code = mu::ERR_UNEXPECTED_END;
            token.clear();
            const size_t last = typed.find_last_not_of(" \t\r\n");
            pos = last == std::string::npos ? 0 : int(last) + 1;
        }
    }
    expression = typed;
}

void PelornParser::HandleError(const mu::ParserError& error, const Position& cell, int column)
{
    // Formatted in place: the render thread reports too, and must not allocate. Long texts are
    // cut (the log keeps a bounded text anyway).
    std::string_view expression = GetExpr();
    if (!expression.empty() && expression.back() == ' ') expression.remove_suffix(1);
    const std::string_view message = error.GetMsg();
    const uint32_t key = (cellKey(cell) & ~0xFFu) | (uint32_t(column) & 0xFF);
    const auto shown = [](std::string_view v) { return int(std::min<size_t>(v.size(), 480)); };
    char text[1200];
    size_t n = 0;
    const auto append = [&](const char* format, auto... args) {
        if (n >= sizeof text) return;
        const int wrote = std::snprintf(text + n, sizeof text - n, format, args...);
        if (wrote > 0) n = std::min(sizeof text, n + size_t(wrote));
    };
    append("ERROR: @[%02d:%03d] > %.*s", cell.channel + 1, int(cell.row), shown(message), message.data());
    int line = 0;

    // The code column's lines are those of the typed text, counted as the rewrite counts them:
    // blank lines are no lines of their own.
    const std::string_view typed = state.source;
    const auto typedLine = [typed](int index) {
        for (size_t i = 0; i <= typed.size();) {
            size_t end = typed.find('\n', i);
            if (end == std::string_view::npos) end = typed.size();
            std::string_view l = typed.substr(i, end - i);
            while (!l.empty() && (l.back() == ' ' || l.back() == '\r'))
                l.remove_suffix(1);
            if (l.find_first_not_of(' ') != std::string_view::npos && index-- == 0) return l;
            i = end + 1;
        }
        return std::string_view();
    };
    if (column >= 9 && error.GetPos() >= 0 && !typed.empty() && error.GetExpr() == typed) {
        // A failure to compile gives a position in the typed text.
        const size_t p = std::min(size_t(error.GetPos()), typed.size());
        bool content = false, lineEnd = false;
        for (size_t i = 0; i < p; ++i) {
            const char c = typed[i];
            if (c == '\n') {
                lineEnd = lineEnd || content;
            } else if (c != ' ' && c != '\r') {
                if (lineEnd) ++line;
                lineEnd = false;
                content = true;
            }
        }
        const std::string_view lineText = typedLine(line);
        append("\n  (Line %d) = %.*s\n", line, shown(lineText), lineText.data());
    } else if (column >= 9) {
        int position = error.GetPos();
        if (position < 1) {
            position = -1;
            for (const auto& [at, length] : GetPositionMap())
                if (length == GetExecutedTokenCount()) {
                    position = at;
                    break;
                }
        }
        if (position >= 0) {
            size_t p = std::min(size_t(position), expression.size());
            for (size_t i = 0; i < p; ++i)
                line += expression[i] == ';';
            const std::string_view lineText = typedLine(line);
            append("\n  (Line %d) = %.*s\n", line, shown(lineText), lineText.data());
        } else {
            append("\n  = %.*s\n", shown(typed), typed.data());
        }
    } else {
        append("\n  %s = %.*s\n", kColumnNames[column < 0 || column > 8 ? 0 : column], shown(typed),
               typed.data());
    }
    if (errors) {
        char plain[256];
        std::snprintf(plain, sizeof plain, "%.*s", shown(message), message.data());
        errors->add(key, line, plain);
    }
    notifyError(text);
}

void PelornParser::Reset(bool full)
{
    bindContext();
    if (full && m) m->dependencyCount = 0;
    midi.reset();
    busy = false;
}

void PelornParser::ResetError(int channel, int row)
{
    const uint32_t key = (uint32_t(uint8_t(row)) << 24) | (uint32_t(uint8_t(channel)) << 8);
    if (_global) _global->errors.removeCell(key);
    if (errors && (!_global || errors != &_global->errors)) errors->removeCell(key);
}

PelornParser& PelornParser::Internal(int i)
{
    // Built on first use and kept while the module is loaded (a host may unload the component);
    // their errors go to the global list. Building a parser resets the context's head, which the
    // evaluation that needs them is still using.
    static std::unique_ptr<PelornParser> parsers[2];
    std::unique_ptr<PelornParser>& p = parsers[i & 1];
    if (!p) {
        Context* c = m;
        std::unique_ptr<Context::Head> saved;
        if (c) saved = std::make_unique<Context::Head>(c->saveHead());
        p = std::make_unique<PelornParser>();
        if (c) c->restoreHead(*saved);
        if (_global) p->errors = &_global->errors;
    }
    return *p;
}

double PelornParser::fun_formula(double v)
{
    if (tag(v) != kString) return fail("Invalid format: f() requires formula string.");
    formulaText = StringText(v);
    return box(kFormulaText, 0);
}

double PelornParser::fun_run()
{
    return property(kRun);
}

// MIDI exchange.

PelornParser::MIDI PelornParser::midi;

PelornParser::MIDI::MIDI()
    : Mutex("MIDI"), inQueue(new std::vector<MIDIMessage>), outQueue(new std::vector<MIDIMessage>)
{
    // Filled on the render thread and the MIDI thread: the room is made here, once.
    inQueue->reserve(kQueue);
    outQueue->reserve(kQueue);
    std::memset(controllerValues, 0, sizeof controllerValues);
    std::memset(noteVelocities, 0, sizeof noteVelocities);
}

PelornParser::MIDI::~MIDI()
{
    delete inQueue;
    delete outQueue;
}

void PelornParser::MIDI::update(int status, int data1, int data2)
{
    switch (status & 0xF0) {
    case 0xB0:
        controllerValues[data1 & 0x7F] = uint8_t(data2);
        break;
    case 0x90:
        noteVelocities[data1 & 0x7F] = uint8_t(data2);
        break;
    case 0x80:
        noteVelocities[data1 & 0x7F] = 0;
        break;
    default:
        break;
    }
}

void PelornParser::MIDI::input(const MIDIMessage& message)
{
    // One try on the render thread: a message that meets the engine's own use is dropped.
    if (!tryFor(kLockForever)) return;
    if (inQueue->size() < kQueue) inQueue->push_back(message);
    unlock();
}

bool PelornParser::MIDI::output(const MIDIMessage& message)
{
    if (outQueue->size() >= outQueue->capacity()) {
        ++droppedOutput;
        return false;
    }
    outQueue->push_back(message);
    return true;
}

std::vector<MIDIMessage>* PelornParser::MIDI::getInput()
{
    return inQueue->empty() ? nullptr : inQueue;
}

std::vector<MIDIMessage>* PelornParser::MIDI::getOutput()
{
    return outQueue->empty() ? nullptr : outQueue;
}

void PelornParser::MIDI::reset()
{
    inQueue->clear();
    outQueue->clear();
}

void PelornParser::MIDI::clear()
{
    std::memset(controllerValues, 0, sizeof controllerValues);
    std::memset(noteVelocities, 0, sizeof noteVelocities);
    reset();
}

char* PelornParser::Messages::next()
{
    if (count >= kSlots) return nullptr;
    char* text = texts[write];
    text[0] = 0;
    write = (write + 1) % kSlots;
    ++count;
    return text;
}

bool PelornParser::Messages::push(const char* text)
{
    char* out = next();
    if (!out) return false;
    std::snprintf(out, kSize, "%s", text);
    return true;
}

} // namespace Qx::Formula
