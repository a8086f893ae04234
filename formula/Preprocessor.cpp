/*
 * Rewrites formula text in cell syntax into calls and operators for the expression engine, with
 * helpers that join broken lines and lower the case. A recursive scan moves through one mutable
 * buffer: plain characters wait between pending and current until flushPending copies them, while
 * a special character goes to a handler that writes its replacement. Bracketed parts run as nested
 * scans appending to the same output, so waiting text has to be flushed before a nested scan
 * starts. The copied stretches can be recorded, which lets sourcePosition turn a place in the
 * output back into a place in the input.
 */
#include "formula/Preprocessor.h"

#include <cctype>
#include <cstring>

#include "formula/FormulaError.h"

namespace Qx::Formula {

namespace {

// Nesting past this would only come from hostile or broken text; stop before
// the stack does.
constexpr int kMaxDepth = 256;

// Capitals do not count, so a capital beside a note such as c-4 does not stop Pitch from reading
// it.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
}

bool isLabelChar(char c)
{
    return (c >= 'A' && c <= 'Z') || isNameChar(c);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A capital B ends a chord name. The test for 0 matters because strchr also finds the terminator,
// which would carry the name loop past the end of the text.
bool isChordNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z' && c != 'B') || isDigit(c) ||
           (c != 0 && std::strchr("-+_?:;()", c) != nullptr);
}

bool endsWithWord(const char* begin, const char* end, const char* word)
{
    size_t n = std::strlen(word);
    if (size_t(end - begin) < n) return false;
    return strncasecmp(end - n, word, n) == 0;
}

} // namespace

PelornPreprocessor::PelornPreprocessor(std::string& out, char* in, int d)
    : output(&out), input(in), pending(in), current(in), lastEnd(nullptr), depth(d)
{
}

// The text is also changed in place (see "channel(" in Process), but its length stays the same, so
// recorded input positions remain valid. Empty text gives "(0)".
std::string PelornPreprocessor::run(std::string& text, std::vector<SourceSpan>* spans)
{
    std::string out;
    out.reserve(text.size() * 2 + 8);
    PelornPreprocessor top(out, text.data());
    top.base = text.data();
    top.spans = spans;
    if (spans) spans->clear();
    top.Process(nullptr);
    return out;
}

void PelornPreprocessor::flushPending()
{
    if (current > pending) {
        // Input positions count from base, the start of the whole text, not from the start of a
        // nested level.
        if (spans) spans->push_back({int(output->size()), int(pending - base), int(current - pending)});
        output->append(pending, size_t(current - pending));
    }
    pending = current;
}

// Needs the stretches in ascending output order. "a\nb" becomes "(a);(b)" with stretches {1,0,1}
// and {5,2,1}: output 5 maps exactly to input 2, output 3 falls in written text and gives input 1,
// inexact, and output 0 precedes them all and gives 0.
SourcePosition sourcePosition(const std::vector<SourceSpan>& spans, int outputPosition)
{
    SourcePosition found{0, false};
    for (const SourceSpan& span : spans) {
        if (span.output > outputPosition) break;
        if (outputPosition < span.output + span.length)
            return {span.input + (outputPosition - span.output), true};
        // Written by the preprocessor after this stretch: the text there is the stretch's end.
        found = {span.input + span.length, false};
    }
    return found;
}

// Scans from the character after current and returns where the inner scan halted: on a stop
// character or on the terminator, so the caller must test which. The caller must then move pending
// past the consumed part, or it would be copied a second time.
char* PelornPreprocessor::nested(const char* stop, bool literals)
{
    if (depth + 1 >= kMaxDepth) throw formulaError("Formula nested too deeply.");
    PelornPreprocessor inner(*output, current + 1, depth + 1);
    inner.literalStrings = literals;
    inner.base = base;
    inner.spans = spans;
    int consumed = inner.Process(stop);
    return current + 1 + consumed;
}

int PelornPreprocessor::Process(const char* stop)
{
    const bool top = stop == nullptr;
    if (top) output->push_back('(');
    while (*current) {
        char c = *current;
        // Tested before the switch, so inside an address '#' and the apostrophe act as separators
        // instead of starting a pattern or a comment.
        if (!top && std::strchr(stop, c)) break;
        switch (c) {
        case '"':
            String();
            break;
        case '#':
            Pattern();
            break;
        case '(':
            Expression();
            break;
        case '=':
            Assignment();
            break;
        case '?':
            IfThenElse();
            break;
        case '@':
            Label();
            break;
        case '[':
            Address();
            break;
        case '{':
            Chord();
            break;
        case '\n':
            NewLine();
            break;
        case '\'':
            Comment();
            break;
        default:
            // Both names are eight characters long, so the overwrite shifts nothing behind it.
            if (std::strncmp(current, "channel(", 8) == 0)
                std::memcpy(current, "chn_old(", 8);
            else
                Pitch(pending, int(current - pending));
            break;
        }
        if (!*current) break;
        // Handlers leave current on the last character they used, so this single step lands on the
        // next unread one.
        ++current;
    }
    flushPending();
    if (top) {
        // Fills an empty last statement: a line "a" followed by a line holding just a comment
        // becomes "(a);(0)".
        if (!output->empty() && output->back() == '(') output->push_back('0');
        output->push_back(')');
    }
    return int(current - input);
}

void PelornPreprocessor::Comment()
{
    flushPending();
    while (*current && *current != '\n')
        ++current;
    lastEnd = nullptr;
    pending = current;
    if (*current == '\n')
        NewLine();
    else
        --current; // the main loop steps onto the end
}

// Swallows a whole run of line ends and spaces, so blank lines make no empty statements. The
// separator is left out at the end of the text and straight after an opening bracket.
void PelornPreprocessor::NewLine()
{
    flushPending();
    char* next = current;
    while (*next == ' ' || *next == '\r' || *next == '\n')
        ++next;
    if (*next && !output->empty() && output->back() != '(') output->append(");(");
    // An address on the new line must not attach to the value that ended the previous one.
    lastEnd = nullptr;
    pending = next;
    current = next - 1;
}

void PelornPreprocessor::String()
{
    flushPending();
    char* close = std::strchr(current + 1, '"');
    if (!close) throw formulaError("No closing speechmarks.");
    // Functions that take a text argument need the bare literal; elsewhere str() turns it into a
    // value.
    if (literalStrings) {
        output->append(current, size_t(close - current + 1));
    } else {
        output->append("str(\"");
        output->append(current + 1, size_t(close - current - 1));
        output->append("\")");
    }
    pending = lastEnd = close + 1;
    current = close;
}

void PelornPreprocessor::Pattern()
{
    flushPending();
    char* p = current + 1;
    while (isDigit(*p))
        ++p;
    output->append("pattern(");
    output->append(current + 1, size_t(p - current - 1));
    output->push_back(')');
    pending = lastEnd = p;
    current = p - 1;
}

void PelornPreprocessor::Label()
{
    flushPending();
    char* p = current + 1;
    while (isLabelChar(*p))
        ++p;
    if (p > current + 1) {
        output->append("label(\"");
        output->append(current + 1, size_t(p - current - 1));
        output->append("\")");
    } else {
        // Kept apart from a number just before it, so that "@@" or "1@" cannot glue into another
        // number and is reported by the compiler instead.
        if (!output->empty() && (isDigit(output->back()) || output->back() == '.')) output->push_back(' ');
        output->append("64");
    }
    pending = lastEnd = p;
    current = p - 1;
}

void PelornPreprocessor::Expression()
{
    // This test and the ones below look back through the waiting text, so they must run before
    // flushPending moves pending up to current.
    const bool stopCall = current - 4 >= pending && std::strncmp(current - 4, "stop", 4) == 0;
    auto called = [&](const char* name) {
        const size_t n = std::strlen(name);
        if (current - int(n) < pending || std::strncmp(current - n, name, n) != 0) return false;
        // The name must stand alone: a longer name ending in "chord", or a member after a dot,
        // does not count.
        return current - int(n) == pending || !(std::isalnum(uint8_t(current[-int(n) - 1])) ||
                                                current[-int(n) - 1] == '_' || current[-int(n) - 1] == '.');
    };
    const bool textArguments = called("chord") || called("chord2");
    flushPending();
    output->push_back('(');
    char* reached;
    if (current[1] == ')') {
        // A bare "stop()" is given an argument and becomes "stop(0)".
        if (stopCall) output->push_back('0');
        reached = current + 1;
    } else {
        reached = nested(")", textArguments);
    }
    if (*reached != ')') throw formulaError("No closing bracket ('(' requires ')').");
    output->push_back(')');
    pending = lastEnd = reached + 1;
    current = reached;
}

// Turns a single '=' into the set operator and leaves ==, !=, <= and >= alone. Dots in the text
// just flushed, the left side, become the byte 0xB7; one byte replaces another, so output
// positions hold.
void PelornPreprocessor::Assignment()
{
    if (current - 1 >= pending && std::strchr("!<=>", current[-1])) return;
    if (current[1] == '=') return;
    size_t from = output->size();
    if (from > 0) --from;
    flushPending();
    for (size_t i = from; i < output->size(); ++i)
        if ((*output)[i] == '.') (*output)[i] = '\xB7';
    output->append(" set ");
    pending = current + 1;
}

// The true branch is scanned here and the false branch by the calling loop. Without a ':' the
// missing branch is supplied, so "a?b" becomes "a?b : null".
void PelornPreprocessor::IfThenElse()
{
    flushPending();
    output->push_back('?');
    char* reached = nested("':)}]\n");
    if (*reached == ':') {
        output->push_back(':');
        pending = reached + 1;
        current = reached;
    } else {
        output->append(" : null");
        pending = reached;
        // Steps back so that the calling loop meets the terminating character itself and can close
        // its bracket or start the comment or line.
        current = reached - 1;
    }
}

// "{c-4, maj}" becomes chord2(48,"maj"): the root is scanned as an expression, the name is copied
// as it stands.
void PelornPreprocessor::Chord()
{
    flushPending();
    output->append("chord2(");
    char* p = nested(",");
    if (*p != ',') throw formulaError("Missing chord name - should be \"{root, chord}\".");
    output->append(",\"");
    ++p;
    while (*p == ' ')
        ++p;
    char* name = p;
    while (isChordNameChar(*p))
        ++p;
    output->append(name, size_t(p - name));
    while (*p == ' ')
        ++p;
    if (*p != '}') throw formulaError("No closing braces for chord ('{' requires '}').");
    output->append("\")");
    pending = lastEnd = p + 1;
    current = p;
}

// Writes at(pattern, channel, row, subrow, flags) from [pattern#channel:row'subrow], where only
// the closing bracket is required. "[2]" becomes at(none,none,2,0,0) and "[3#1:+2]" becomes
// at(3,1,+2,0,2).
void PelornPreprocessor::Address()
{
    // A bracket touching the end of a rewritten item is added to that value: "@ab[2]" becomes
    // label("ab") plus at(0,1,2,0,0).
    const bool follows = current == lastEnd;
    if (follows) output->append(" plus ");
    flushPending();
    // An element of an object array: its index is a channel, not a row of the pattern.
    const bool element = endsWithWord(input, current, "synth") || endsWithWord(input, current, "pluck") ||
                         endsWithWord(input, current, "string");
    if (element) output->append(" plus ");
    output->append("at(");
    size_t insertAt = output->size();

    enum
    {
        kPattern = 8,
        kChannel = 4,
        kRow = 2,
        kSubrow = 1
    };
    int given = 0, relative = 0;
    char* separator = current;
    for (;;) {
        current = separator;
        size_t before = output->size();
        // A sharp note is safe from the '#' stop, because Pitch consumes "c#4" whole when it meets
        // the 'c'.
        char* reached = nested("#:']");
        const char* part = separator + 1;
        while (*part == ' ')
            ++part;
        bool empty = true;
        for (size_t i = before; i < output->size(); ++i)
            if ((*output)[i] != ' ') empty = false;
        if (empty) output->append("none");
        // A leading sign in the source marks the part as relative; its bit goes into the flags.
        const bool rel = *part == '+' || *part == '-';

        int which;
        switch (*reached) {
        case '#':
            if (given) throw formulaError("Unexpected token in address ('#').");
            which = kPattern;
            break;
        case ':':
            if (given & ~kPattern) throw formulaError("Unexpected token in address (':').");
            which = kChannel;
            break;
        case '\'':
            if (given & kRow) throw formulaError("Duplicate token in address (').");
            which = kRow;
            break;
        case ']':
            // The closing bracket ends the row unless an apostrophe already did, so a row is
            // present in every finished address.
            which = (given & kRow) ? kSubrow : kRow;
            break;
        default:
            throw formulaError("End of address (']') not found.");
        }
        given |= which;
        if (rel) relative |= which;
        output->push_back(',');
        // Omitted parts are known only at the closing bracket. A missing pattern or channel
        // belongs either at the front or right after the pattern, so one insertion point serves
        // both.
        if (*reached == '#') insertAt = output->size();
        if (*reached == ']') {
            std::string defaults;
            if (!(given & kPattern)) defaults += follows ? "0," : "none,";
            if (!(given & kChannel)) defaults += follows ? "1," : "none,";
            output->insert(insertAt, defaults);
            if (!(given & kSubrow)) output->append("0,");
            output->append(std::to_string(relative | (element ? kElementFlag : 0)));
            output->push_back(')');
            pending = lastEnd = reached + 1;
            current = reached;
            return;
        }
        separator = reached;
    }
}

// Reads a letter, an accidental and one digit as octave times 12 plus semitone: "c-4" gives 48 and
// "a#3" gives 36 + 9 + 1 = 46. False leaves the text untouched.
bool PelornPreprocessor::Pitch(const char* text, int offset)
{
    static const int semitones[] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    const char* p = text + offset;
    if (*p < 'a' || *p > 'g') return false;
    if (offset > 0 && isNameChar(p[-1])) return false;
    if (p[1] != '#' && p[1] != '-' && p[1] != 'b') return false;
    if (!isDigit(p[2])) return false;
    // A second digit rules out a note, so "c-10" remains a subtraction.
    if (p[3] && isNameChar(p[3])) return false;
    int accidental = p[1] == '#' ? 1 : p[1] == 'b' ? -1 : 0;
    int value = (p[2] - '0') * 12 + semitones[*p - 'a'] + accidental;
    flushPending();
    output->append(std::to_string(value));
    pending = current + 3;
    current += 2;
    return true;
}

// Joins a line broken with "..." to a following line that starts with "...": "a + ..." then "...
// b" gives "a +  b". Dots inside strings and comments do not break a line, and anything after the
// breaking dots is dropped.
std::string joinContinuations(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::string held;
    // The string state carries over from line to line, while a comment ends with its line.
    bool holding = false, inString = false;
    size_t lineStart = 0;
    const size_t n = text.size();
    while (lineStart < n) {
        size_t lineEnd = text.find('\n', lineStart);
        const bool hasFeed = lineEnd != std::string::npos;
        if (!hasFeed) lineEnd = n;
        const bool continuation = text.compare(lineStart, 3, "...") == 0 && lineEnd - lineStart >= 3;
        size_t body = continuation ? lineStart + 3 : lineStart;
        size_t dots = std::string::npos;
        bool comment = false;
        for (size_t i = body; i < lineEnd; ++i) {
            char c = text[i];
            if (comment) break;
            if (c == '"') {
                inString = !inString;
            } else if (!inString) {
                if (c == '\'')
                    comment = true;
                else if (c == '.' && i + 2 < lineEnd && text[i + 1] == '.' && text[i + 2] == '.') {
                    dots = i;
                    break;
                }
            }
        }
        if (dots != std::string::npos) {
            // A line broken with "...": hold its beginning for the continuation line.
            // A chain of continuations keeps growing the held text.
            std::string piece = text.substr(body, dots - body);
            held = (continuation && holding) ? held + piece : piece;
            holding = true;
        } else if (continuation) {
            if (holding) out += held;
            out.append(text, body, lineEnd - body);
            if (hasFeed) out.push_back('\n');
            holding = false;
        } else {
            // A beginning held from the line before is discarded when this line does not continue
            // it.
            holding = false;
            out.append(text, lineStart, lineEnd - lineStart);
            if (hasFeed) out.push_back('\n');
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

// Lowers capitals in words and note names, outside strings and labels. A lone capital is kept
// unless '-' or '#' follows, so "C-4" becomes a readable note while the chord name "M7" stays
// distinct from "m7".
void lowerCaseFormula(std::string& text)
{
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    bool inString = false;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '"') {
            inString = !inString;
            continue;
        }
        if (inString) continue;
        // Skips the label's characters, which keep their case.
        if (c == '@') {
            while (i + 1 < n && (isLetter(text[i + 1]) || isDigit(text[i + 1]) || text[i + 1] == '_'))
                ++i;
            continue;
        }
        if (c < 'A' || c > 'Z') continue;
        char before = i > 0 ? text[i - 1] : 0;
        char after = i + 1 < n ? text[i + 1] : 0;
        if (isLetter(before) || isLetter(after) || after == '-' || after == '#')
            text[i] = char(c - 'A' + 'a');
    }
}

} // namespace Qx::Formula
