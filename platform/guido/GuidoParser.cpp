// GMN text to a parsed score: a recursive-descent reader of segments, sequences, chords, events
// and tags, refusing anything outside the subset the engine lays out.
#include "platform/guido/GuidoScore.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace GuidoEngine {
namespace {

// Thrown by Parser::fail and caught in GuidoParseString. The at pointer refers to the caller's own
// text, so it is good only while that text lives.
struct ParseError
{
    const char* message;
    const char* at;
};

// The tags the engine knows, with the named parameters each takes and whether it takes a
// positional value (s: string, n: number, -: none).
struct TagRule
{
    const char* name;
    char positional;
    const char* named; // blank-separated
    char range;        // 'y' must, 'n' must not, '?' may
};

// A new tag needs a row here, and each of its parameters that holds a string must also be in the
// name list in check(). The staff row, for instance, accepts \staff<1> and \staff<id=1> but
// refuses \staff<1>(c d).
constexpr TagRule kTags[] = {
    {"staff", 'n', "id", 'n'},
    {"instr", 's', "name dx dy", 'n'},
    {"clef", 's', "type", 'n'},
    {"meter", 's', "type", 'n'},
    {"pageFormat", '-', "w h lm tm rm bm", 'n'},
    {"systemFormat", '-', "dx dy", 'n'},
    {"tie", '-', "", 'y'},
    {"tieBegin", '-', "", 'n'},
    {"tieEnd", '-', "", 'n'},
    {"noteFormat", '-', "color", '?'},
    {"restFormat", '-', "color", '?'},
    {"endBar", '-', "", 'n'},
    {"space", 'n', "dd", 'n'},
    {"volta", 's', "mark format", 'y'},
    {"newSystem", '-', "", 'n'},
    {"fingering", 's', "text dx dy", 'y'},
    {"beamsOff", '-', "", 'n'},
    {"accol", '-', "id range type", 'n'},
};

// Matches whole words: the lengths are compared first, so "d" does not match "dx". An empty list
// matches nothing.
bool namedIn(const char* list, const std::string& name)
{
    const std::size_t n = name.size();
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ' ');
        const std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        if (len == n && std::strncmp(p, name.c_str(), n) == 0) return true;
        p += len;
        if (*p == ' ') ++p;
    }
    return false;
}

// A single cursor, p, runs forward over the null-terminated text, and each reader leaves it just
// past what it took. An error is reported where p stands, so some readers set p back to the start
// of a bad word before failing. Looking ahead at p[1] is done only after p[0] is known not to be
// the terminator.
class Parser
{
public:
    explicit Parser(const char* text) : begin(text), p(text) {}

    // Accepts either one bare sequence or a braced list of them. "{}" gives a score with no
    // voices, while "{[c],}" fails because a comma obliges commaList to read another sequence.
    void score(GuidoAR& ar)
    {
        skip();
        if (*p == '{') {
            ++p;
            skip();
            if (*p != '}') commaList([&] { ar.voices.push_back(sequence()); });
            expect('}', "'}' or ',' expected");
        } else if (*p == '[') {
            ar.voices.push_back(sequence());
        } else {
            fail("'{' or '[' expected");
        }
        // Blanks and comments may follow the score; anything else there is an error.
        skip();
        if (*p) fail("text after the end of the score");
    }

    // Kept, and public like p, so that GuidoParseString can count lines and columns from the start
    // of the text up to the error.
    const char* begin;
    const char* p;

private:
    [[noreturn]] void fail(const char* message) { throw ParseError{message, p}; }

    void expect(char c, const char* message)
    {
        skip();
        if (*p != c) fail(message);
        ++p;
    }

    // Loops because a comment may be followed by blanks or by another comment. A lone '(' is left
    // in place, since it opens a tag's range. Block comments do not nest: the first "*)" ends one.
    // If none is found, p still stands on "(*", so the error points at the comment's start.
    void skip()
    {
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                ++p;
            if (*p == '%') {
                while (*p && *p != '\n')
                    ++p;
            } else if (p[0] == '(' && p[1] == '*') {
                const char* end = std::strstr(p + 2, "*)");
                if (!end) fail("comment not closed");
                p = end + 2;
            } else {
                return;
            }
        }
    }

    // One or more of what one() reads, separated by commas.
    template <class F> void commaList(F&& one)
    {
        // Skipping after the comma puts one() on its first character, which param() relies on
        // because it skips no blanks before it starts.
        for (;;) {
            one();
            skip();
            if (*p != ',') return;
            ++p;
            skip();
        }
    }

    Voice sequence()
    {
        expect('[', "'[' expected");
        Voice v = items(']', 1);
        expect(']', "']' expected");
        return v;
    }

    // Items up to (not including) the closing character.
    std::vector<Item> items(char close, int depth)
    {
        // Ranges and chords recurse through here and chord(), so this limit bounds the use of the
        // stack however deeply the input nests.
        if (depth > kMaxDepth) fail("nested too deep");
        std::vector<Item> out;
        for (;;) {
            skip();
            // The closing character stays unread; sequence() and tag() step over it themselves.
            if (*p == close) return out;
            if (!*p) fail("text ends inside a sequence");
            out.push_back(item(depth));
        }
    }

    // One character decides the kind, so the caller must have skipped blanks and ruled out the end
    // of the text. A chord counts as a level at once; a tag adds one only when it opens a range,
    // so tags without a range cost no depth.
    Item item(int depth)
    {
        Item it;
        if (*p == '\\') {
            it.type = Item::kTag;
            tag(it.tag, depth);
        } else if (*p == '{') {
            it.type = Item::kChord;
            chord(it, depth + 1);
        } else {
            it.type = Item::kEvent;
            event(it.event);
        }
        return it;
    }

    // Each member is a list of items, so tags can stand beside the notes of a chord. "{}" leaves
    // members empty, while "{c,}" yields two members, the second one empty.
    void chord(Item& it, int depth)
    {
        if (depth > kMaxDepth) fail("nested too deep");
        ++p;
        skip();
        if (*p == '}') {
            ++p;
            return;
        }
        for (;;) {
            std::vector<Item> member;
            for (;;) {
                skip();
                if (*p == ',' || *p == '}') break;
                if (!*p) fail("text ends inside a chord");
                member.push_back(item(depth));
            }
            it.members.push_back(std::move(member));
            if (*p == ',') {
                ++p;
                continue;
            }
            ++p; // '}'
            return;
        }
    }

    long integer(long limit)
    {
        if (!std::isdigit(static_cast<unsigned char>(*p))) fail("number expected");
        long v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + (*p - '0');
            // Testing after each digit keeps v from overflowing, however long the number is. With
            // a limit of 9, "12" gives 1, then 12, and fails with p on the '2'.
            if (v > limit) fail("number too large");
            ++p;
        }
        return v;
    }

    // Reads name, accidentals, octave, duration and dots in that order. What is not written keeps
    // the defaults of Event, and octaveGiven and durationGiven tell a written value from a default
    // one.
    void event(Event& e)
    {
        const char* start = p;
        // The whole run of letters is one name, so "sol" is one note and "cd" without a blank is
        // refused instead of being read as two.
        while (std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        const std::string name(start, std::size_t(p - start));
        static const char* const kSolfege[] = {"do", "re", "mi", "fa", "sol", "la", "si"};
        if (name.empty() && *p == '_') {
            ++p;
            e.kind = 'r';
        } else if (name == "empty") {
            e.kind = 'e';
        } else if (name.size() == 1 && std::strchr("cdefgabh", name[0])) {
            e.step = name[0] == 'h' ? 6 : int(std::strchr("cdefgab", name[0]) - "cdefgab");
        } else {
            bool found = false;
            for (int i = 0; i < 7; ++i)
                if (name == kSolfege[i]) {
                    e.step = i;
                    found = true;
                }
            if (name == "ti") e.step = 6, found = true;
            if (!found) {
                // Back to the first letter, so that the error points at the word and not behind
                // it.
                p = start;
                fail("note, rest or tag expected");
            }
        }
        // Rests and empties take no accidental or octave: in "_1" the 1 is left over and fails as
        // the next item.
        if (e.kind == 'n') {
            while (*p == '#' || *p == '&') {
                // Signs add up, so "c##" gives 2 and "c#&" gives 0. A sum beyond two either way is
                // refused.
                e.accidental += *p == '#' ? 1 : -1;
                if (e.accidental > 2 || e.accidental < -2) fail("too many accidentals");
                ++p;
            }
            if (*p == '-' || std::isdigit(static_cast<unsigned char>(*p))) {
                const bool negative = *p == '-';
                if (negative) ++p;
                const long o = integer(9);
                e.octave = int(negative ? -o : o);
                e.octaveGiven = true;
            }
        }
        skip();
        if (*p == '*') {
            ++p;
            skip();
            e.num = integer(100000);
            // The default den is 4, so without this "*2" would mean 2/4 instead of two whole
            // notes. "*3/8" then replaces the 1 with 8.
            e.den = 1;
            skip();
            if (*p == '/') {
                ++p;
                skip();
                e.den = integer(100000);
            }
            e.durationGiven = true;
        } else if (*p == '/') {
            ++p;
            skip();
            e.num = 1;
            e.den = integer(100000);
            e.durationGiven = true;
        }
        // integer() lets 0 through, so "*0" and "/0" are caught here, before a zero denominator
        // can reach the score.
        if (e.durationGiven && (e.num <= 0 || e.den <= 0)) fail("duration of no length");
        // Dots need no written duration: "c." stores one dot and leaves durationGiven false.
        while (*p == '.') {
            if (++e.dots > 3) fail("too many dots");
            ++p;
        }
    }

    // Reads the name, an optional :id, the parameters in <...> and the range in (...), then runs
    // check() once all of them are known.
    void tag(Tag& t, int depth)
    {
        const char* at = p;
        ++p;
        const char* start = p;
        while (std::isalnum(static_cast<unsigned char>(*p)))
            ++p;
        t.name.assign(start, std::size_t(p - start));
        const TagRule* rule = nullptr;
        for (const TagRule& r : kTags)
            if (t.name == r.name) rule = &r;
        if (!rule) {
            // Back to the backslash, so that the error marks the whole tag.
            p = at;
            fail("unknown tag");
        }
        if (*p == ':') {
            ++p;
            t.id = int(integer(1000));
        }
        skip();
        if (*p == '<') {
            ++p;
            skip();
            if (*p != '>') commaList([&] { t.params.push_back(param(*rule)); });
            expect('>', "'>' expected");
            skip();
        }
        // skip() has already taken any "(*" comment, here or after the parameters, so a '(' at
        // this point does open a range.
        if (*p == '(') {
            if (rule->range == 'n') fail("this tag takes no range");
            ++p;
            t.range = true;
            // items() stops on the ')' and fails if the text ends first, so the step after it
            // needs no test.
            t.inner = items(')', depth + 1);
            ++p;
        } else if (rule->range == 'y') {
            fail("this tag needs a range");
        }
        check(t);
    }

    Param param(const TagRule& rule)
    {
        Param q;
        const char* start = p;
        // Values begin with a quote, sign, digit or point, so a leading letter must be a parameter
        // name. An unquoted word such as <treble> therefore fails for lack of '='.
        if (std::isalpha(static_cast<unsigned char>(*p))) {
            while (std::isalnum(static_cast<unsigned char>(*p)))
                ++p;
            q.name.assign(start, std::size_t(p - start));
            skip();
            if (*p != '=') fail("'=' expected");
            ++p;
            skip();
            if (!namedIn(rule.named, q.name)) {
                p = start;
                fail("unknown parameter");
            }
        } else if (rule.positional == '-') {
            fail("this tag takes no value");
        }
        if (*p == '"') {
            ++p;
            q.isString = true;
            while (*p != '"') {
                if (!*p) fail("string not closed");
                // A backslash is dropped and the character after it taken as it is, which lets a
                // string hold a quote. At the very end of the text the backslash stays and the
                // next turn reports the open string.
                if (*p == '\\' && p[1]) ++p;
                q.text += *p++;
            }
            ++p;
        } else {
            const char* numberStart = p;
            if (*p == '+' || *p == '-') ++p;
            if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') fail("value expected");
            while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')
                ++p;
            char* end = nullptr;
            // Converting a copy of just these characters keeps strtod from reading on into the
            // letters behind them. "10mm" gives number 10 and unit "mm"; the unit is stored as
            // written, with no conversion.
            q.number = std::strtod(std::string(numberStart, std::size_t(p - numberStart)).c_str(), &end);
            if (!(q.number > -1e7 && q.number < 1e7)) fail("value out of range");
            const char* unit = p;
            while (std::isalpha(static_cast<unsigned char>(*p)))
                ++p;
            q.unit.assign(unit, std::size_t(p - unit));
            if (!q.unit.empty() && q.unit != "mm" && q.unit != "cm" && q.unit != "hs" && q.unit != "in" &&
                q.unit != "pt") {
                p = unit;
                fail("unknown unit");
            }
        }
        return q;
    }

    // The values a tag's meaning needs: present when required and of the right kind.
    void check(const Tag& t)
    {
        for (const Param& q : t.params) {
            // An unnamed value takes its kind from the tag, a named one from the parameter's name.
            // A name missing from this list counts as a number, so a quoted value for it would be
            // refused.
            const bool wantsString =
                q.name.empty()
                    ? (t.name != "staff" && t.name != "space")
                    : (q.name == "name" || q.name == "type" || q.name == "color" || q.name == "mark" ||
                       q.name == "format" || q.name == "text" || q.name == "range");
            if (wantsString != q.isString) fail("value of the wrong kind");
            if (t.name == "staff" && (q.number < 1 || q.number > 256 || !q.unit.empty()))
                fail("bad staff number");
            // With null outputs parseColour and staffRange only test the text; the tag keeps the
            // string itself.
            if (q.name == "color" && !parseColour(q.text, nullptr)) fail("unknown colour");
            if (t.name == "clef" && !clefKnown(q.text)) fail("unknown clef");
            if (t.name == "accol" && q.name == "type" && q.text != "curlyBrace" &&
                q.text != "straightBrace" && q.text != "standard" && q.text != "thin" && q.text != "heavy" &&
                q.text != "none")
                fail("unknown kind of accolade");
            if (t.name == "meter" && !meterKnown(q.text)) fail("bad meter");
            if (q.name == "range" && !staffRange(q.text, nullptr, nullptr)) fail("bad staff range");
        }
        // The loop above sees only parameters that exist, so a bare \staff has to be caught
        // separately.
        if (t.name == "staff" && t.params.empty()) fail("staff tag without a number");
    }

    static bool clefKnown(const std::string& c)
    {
        for (const char* k :
             {"treble", "bass", "treble+8", "bass-8", "treble+15", "g", "f", "g2", "f4", "none"})
            if (c == k) return true;
        return false;
    }

    // The whole text must be used up: "3/4" reads 3, stops at '/', then reads 4 to the end. The
    // denominator must be a power of two, which has a single bit set: 4 & 3 is 0 and passes, 6 & 5
    // is 4 and fails.
    static bool meterKnown(const std::string& m)
    {
        if (m == "C" || m == "C/") return true;
        const char* s = m.c_str();
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (end == s || *end != '/' || n < 1 || n > 64) return false;
        const char* d = end + 1;
        const long den = std::strtol(d, &end, 10);
        if (end == d || *end || den < 1 || den > 64 || (den & (den - 1))) return false;
        return true;
    }

public:
    static bool parseColour(const std::string& text, std::uint32_t* out);

    // "a-b" with staff numbers 1..256, a <= b.
    static bool staffRange(const std::string& text, int* first, int* last)
    {
        // The outputs are written only after both numbers pass, so a refused range leaves them
        // untouched.
        const char* s = text.c_str();
        char* end = nullptr;
        const long a = std::strtol(s, &end, 10);
        if (end == s || *end != '-') return false;
        const char* r = end + 1;
        const long z = std::strtol(r, &end, 10);
        if (end == r || *end || a < 1 || z < a || z > 256) return false;
        if (first) *first = int(a);
        if (last) *last = int(z);
        return true;
    }
};

// Tries the names first, then hex digits after "0x" or '#'. "#ffa500" and "0xffa50080" both give
// 0xffa500. On failure out is not written, and it may be null.
bool Parser::parseColour(const std::string& text, std::uint32_t* out)
{
    static const struct
    {
        const char* name;
        std::uint32_t rgb;
    } kNamed[] = {{"black", 0x000000}, {"white", 0xffffff},  {"red", 0xff0000},    {"green", 0x008000},
                  {"blue", 0x0000ff},  {"yellow", 0xffff00}, {"orange", 0xffa500}, {"purple", 0x800080},
                  {"grey", 0x808080},  {"gray", 0x808080},   {"cyan", 0x00ffff},   {"magenta", 0xff00ff}};
    for (const auto& n : kNamed)
        if (text == n.name) {
            if (out) *out = n.rgb;
            return true;
        }
    std::size_t at = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        at = 2;
    else if (!text.empty() && text[0] == '#')
        at = 1;
    else
        return false;
    const std::size_t digits = text.size() - at;
    if (digits != 6 && digits != 8) return false; // RRGGBB, or RRGGBBAA with the alpha ignored
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 6; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 +
            std::uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    // The alpha digits do not enter the result but must still be hex digits.
    for (std::size_t i = at + 6; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    if (out) *out = v;
    return true;
}

// One set for all parses: a later parse error or success overwrites it, so read it straight after
// the call concerned.
int errorLine = 0, errorColumn = 0;
const char* errorMessage = "";

} // namespace

// Parser is local to this file; this and staffRangeOf let other code read such values by the same
// rules check() applied.
bool colourOf(const std::string& text, std::uint32_t* out)
{
    return Parser::parseColour(text, out);
}

bool staffRangeOf(const std::string& text, int* first, int* last)
{
    return Parser::staffRange(text, first, last);
}

} // namespace GuidoEngine

// On success the caller owns *ar and releases it with GuidoFreeAR. On any failure past the first
// test *ar is null. The score holds copies of the text, so text may go once this returns.
GuidoErrCode GuidoParseString(const char* text, ARHandler* ar)
{
    using namespace GuidoEngine;
    if (!ar) return guidoErrBadParameter;
    *ar = nullptr;
    if (!text) return guidoErrBadParameter;
    GuidoAR* score = new (std::nothrow) GuidoAR;
    if (!score) return guidoErrMemory;
    Parser parser(text);
    try {
        parser.score(*score);
    } catch (const ParseError& e) {
        errorLine = 1;
        errorColumn = 1;
        for (const char* c = parser.begin; c < e.at && *c; ++c) {
            if (*c == '\n') {
                ++errorLine;
                errorColumn = 1;
            } else {
                ++errorColumn;
            }
        }
        // The messages are string literals, so the pointer stays good after the exception and the
        // score are gone.
        errorMessage = e.message;
        delete score;
        return guidoErrParse;
    } catch (const std::bad_alloc&) {
        delete score;
        return guidoErrMemory;
    }
    errorLine = errorColumn = 0;
    errorMessage = "";
    *ar = score;
    return guidoNoErr;
}

// Each output may be null. After a successful parse the position is 0, 0 and the message is empty.
void GuidoParserGetErrorCode(int* line, int* column, const char** message)
{
    if (line) *line = GuidoEngine::errorLine;
    if (column) *column = GuidoEngine::errorColumn;
    if (message) *message = GuidoEngine::errorMessage;
}

void GuidoFreeAR(ARHandler ar)
{
    delete ar;
}
