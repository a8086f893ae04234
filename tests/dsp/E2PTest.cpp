/*
 * Checks the translation of English text into the syllable phrases that the voice reads. Most
 * tests pass a whole text through E2P::process() and compare the phrase, while others call the
 * context matchers, the rule lists or a single E2P object directly. Messages about bad rules and
 * characters are collected by Larynth::Trace, so the fixture empties it around each test and
 * errors() reads what the test caused. The last tests join both sides: phrases must split into
 * syllables the voice knows, and reach it without allocating.
 */
#include "dsp/E2P.h"
#include "dsp/Larynth.h"
#include "dsp/LarynthTrace.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reports a failed translation with its text but carries on, so one bad case does not hide the
// ones after it.
std::string say(const char* text)
{
    std::string out;
    EXPECT_TRUE(E2P::process(text, out)) << text;
    return out;
}

std::string name(char c)
{
    // The cast keeps the index from going negative where char is signed.
    return E2P::AsciiNames[static_cast<unsigned char>(c)];
}

class Translator : public ::testing::Test
{
protected:
    // Clears what earlier code left in the trace, so that errors() can be compared as an exact
    // string.
    void SetUp() override { Larynth::Trace::drainTo(out, err); }
    void TearDown() override { Larynth::Trace::drainTo(out, err); }
    // Takes the messages out of the trace, so a second call returns just what was added since the
    // first.
    std::string errors()
    {
        std::string o, e;
        Larynth::Trace::drainTo(o, e);
        return e;
    }
    std::string out, err;
};

TEST_F(Translator, WordsNumbersAndMoneyBecomePhrases)
{
    // Words end in a space and the phrase in "_". "11st" is accepted as an ordinal and said by its
    // value, eleventh, while "1th" is not and comes as one, T, H. 1100 is said in hundreds but
    // 1050 in thousands. Two decimals after "$" are cents; "$1.5" is read as a decimal number of
    // dollars. A single letter gives its name instead of a word.
    struct Case
    {
        const char* text;
        std::string phrase;
    } cases[] = {
        {"THE", "DHAX _"},
        {"CAT", "kAEt _"},
        {"the cat", "DHAX kAEt _"},
        {"1st", "fERst _"},
        {"22nd", "twEHntIY sEHkAHnd _"},
        {"3rd", "THERd _"},
        {"4th", "fOWrTH _"},
        {"11st", "IYlEHvEHnTH _"},
        {"1th", "wAHn " + name('T') + name('H') + "_"},
        {"1100", "IYlEHvAXn hAHndrEHd _"},
        {"1050", "wAHn THAWzAEnd AEnd fIHftIY _"},
        {"2000000001", "tUW bIHlIYAXn AEnd wAHn _"},
        {"3.14", "THrIY pOYnt wAHn fOWr _"},
        {"$1.00", "wAHn dAAlER _"},
        {"$2.50", "tUW dAAlAArz AAnd fIHftIY sEHnts _"},
        {"$1.5", "wAHn pOYnt fAYv dAAlAArz _"},
        {"$1,000.01", "wAHn THAWzAEnd dAAlAArz AAnd wAHn sEHnt _"},
        {"$7", "sEHvAXn dAAlAArz _"},
        {"B52", name('B') + "fIHftIY tUW _"},
        {"A", name('A') + "_"},
        {"%", name('%') + "_"},
        {"hello-", "hEHlOW_"},
        {"!hi", "!hIH _"},
        {"a\nb", name('A') + "\n" + name('B') + "_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(say(c.text), c.phrase) << c.text;
}

TEST_F(Translator, EmptyTextFailsAndTheBufferFormCopiesAtMostItsLength)
{
    // The marker text shows that a failed call leaves the caller's output alone, in the string
    // form and in the buffer form.
    std::string out = "kept";
    EXPECT_FALSE(E2P::process("", out));
    EXPECT_FALSE(E2P::process(nullptr, out));
    EXPECT_EQ(out, "kept");
    char buffer[8];
    std::memcpy(buffer, "kept", 5);
    EXPECT_FALSE(E2P::process("", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "kept");

    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    char guard[2] = {'g', 'g'};
    // The length counts the terminator: 5 leaves room for "DHAX" and the null, and the rest of
    // "DHAX _" is cut. The sixth byte is outside the length and must keep its 'x'.
    EXPECT_TRUE(E2P::process("THE", small, 5));
    EXPECT_STREQ(small, "DHAX");
    EXPECT_EQ(small[5], 'x');
    EXPECT_EQ(guard[0], 'g');
}

TEST_F(Translator, RuleListsHoldTheirRows)
{
    // List 0 holds the rules for what is not a letter, and lists 1 to 26 belong to A to Z. A
    // changed rule table needs new counts here and in the total.
    const int expected[E2P::kLists] = {10, 33, 6, 11, 10, 52, 2,  10, 6, 28, 1, 2,  5, 2,
                                       8,  48, 5, 3,  2,  23, 26, 35, 2, 12, 1, 11, 1};
    int total = 0;
    for (int list = 0; list < E2P::kLists; ++list) {
        int rows = 0;
        // A null match marks the end of a list.
        for (const E2P::Rule* r = E2P::Rules[list]; r->match; ++r)
            ++rows;
        EXPECT_EQ(rows, expected[list]) << list;
        total += rows;
        // Each letter's list ends with the letter alone.
        if (list > 0) {
            // Row rows - 1 is the last real rule; list 1 stands for 'A' and list 26 for 'Z'.
            EXPECT_EQ(std::string(E2P::Rules[list][rows - 1].match), std::string(1, char('A' + list - 1)));
        }
    }
    EXPECT_EQ(total, 355);
}

TEST_F(Translator, ContextSymbolsMatchAsTheTableSays)
{
    // The word is held between spaces; left contexts end just before index `at`, right ones
    // start there.
    struct Case
    {
        const char* pattern;
        const char* word;
        int at;
        bool left, right;
    } cases[] = {
        {"", " X ", 1, true, true},
        {" ", " AB ", 1, true, false},
        {" ", " AB ", 3, false, true},
        {"#", " OAB ", 2, true, true},   // one vowel before, one after
        {"#", " AB ", 1, false, true},   // the space is no vowel; A after is
        {" #", " EAB ", 3, true, false}, // read backwards: the vowels, then the boundary
        {"#", " BAB ", 1, false, false},
        {":", " BCA ", 3, true, true},   // zero or more consonants always holds
        {" :", " BCA ", 3, true, false}, // ... and eats them all before the space
        {"^", " BA ", 2, true, false},
        {"^", " AA ", 2, false, false},
        {"+", " EB ", 2, true, false},
        {"+", " YB ", 1, false, true},
        {"+", " AB ", 2, false, false},
        {".", " DA ", 2, true, false},
        {".", " TA ", 2, false, false},
        {".", " ZZ ", 2, true, true},
        {"%", " BING ", 2, false, true},
        {"%", " BELY ", 2, false, true},
        {"%", " BE ", 2, false, true},
        {"%", " BA ", 2, false, false},
        {"O", " OB ", 2, true, false},
        {"'", " A'S ", 3, true, false},
        {"#:.E", " ANDES ", 5, true, false}, // E, D voiced, N consonants, A vowel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "'" << c.pattern << "' in '" << c.word << "' at " << c.at);
        // The left context is read backwards from the character before the split, the right one
        // forwards from the split itself, so one row tests both sides of the same place.
        EXPECT_EQ(E2P::leftmatch(c.pattern, c.word, c.at - 1), c.left);
        EXPECT_EQ(E2P::rightmatch(c.pattern, c.word, c.at), c.right);
    }
    // "%" belongs to right contexts only; on the left it is unknown and said so.
    std::string fourTimes;
    // Four rows of the table use "%", and each one also goes through leftmatch(), which gives one
    // message per call.
    for (int i = 0; i < 4; ++i)
        fourTimes += "Bad char in left rule: '%'\n";
    EXPECT_EQ(errors(), fourTimes);
}

TEST_F(Translator, AnUnknownContextSymbolFailsWithAMessage)
{
    EXPECT_FALSE(E2P::leftmatch("&", " AB ", 1));
    // The plain letter A matches first, so the matcher gets as far as the unknown symbol behind
    // it.
    EXPECT_FALSE(E2P::rightmatch("A&", " AB ", 1));
    EXPECT_EQ(errors(), "Bad char in left rule: '&'\nBad char in right rule:'&'\n");
}

// Every letter's list ends with a rule for the letter alone, so only a character outside the
// word alphabet can miss: it is reported with its word and skipped.
TEST_F(Translator, ACharacterWithoutARuleIsReportedAndSkipped)
{
    // Works on the object directly, because process() would not pass a digit on inside a word. The
    // output has no terminator yet, so the test writes one at length before comparing.
    E2P e2p;
    e2p.xlate_word(" A3 ");
    e2p.output[e2p.length] = '\0';
    EXPECT_STREQ(e2p.output, "AE ");
    EXPECT_EQ(errors(), "Error: Can't find rule for: '3' in \" A3 \"\n");
}

TEST_F(Translator, BadInputGivesBoundedPhrases)
{
    // A space at every fifth place makes 1000 words of four letters, far more than a phrase can
    // hold. The result stays within 1023 characters and still gets its closing "_".
    std::string longText(5000, 'a');
    for (std::size_t i = 0; i < longText.size(); i += 5)
        longText[i] = ' ';
    std::string phrase = say(longText.c_str());
    EXPECT_LE(phrase.size(), 1023u);
    EXPECT_EQ(phrase.back(), '_');

    // All characters above ASCII, which are negative where char is signed. The first, 0x80, must
    // come out with the name of character 0.
    std::string high;
    for (int c = 0x80; c < 0x100; ++c)
        high += char(c);
    phrase = say(high.c_str());
    EXPECT_EQ(phrase.substr(0, name('\0').size()), name('\0'));
    EXPECT_EQ(phrase.back(), '_');

    // Values the cardinal words cannot say come digit by digit.
    EXPECT_EQ(say("$99999999999999999999").substr(0, 3 * name('9').size()),
              name('9') + name('9') + name('9'));
    std::string twelveZeros;
    for (int i = 0; i < 12; ++i)
        twelveZeros += name('0');
    // 999999999999 is the last value said in words; one more is spelled as 1 and twelve zeros.
    EXPECT_EQ(say("1000000000000"), name('1') + twelveZeros + "_");
    EXPECT_EQ(say("999999999999"),
              "nAYn hAHndrEHd nAYntIY nAYn bIHlIYAXn nAYn hAHndrEHd nAYntIY nAYn mIHlIYAXn "
              "nAYn hAHndrEHd nAYntIY nAYn THAWzAEnd nAYn hAHndrEHd nAYntIY nAYn _");
    EXPECT_EQ(say(std::string(40, '9').c_str()).size(), 40 * name('9').size() + 1);
    // Leading zeros do not count towards the size, so 31 digits with the value 7 are still said as
    // a word.
    EXPECT_EQ(say((std::string(30, '0') + "7").c_str()), "sEHvAXn _");

    // The cardinal and ordinal words take any 64-bit value.
    E2P e2p;
    // The smallest 64-bit value has no positive counterpart, so it cannot simply be negated to say
    // the digits after "minus".
    e2p.say_cardinal(INT64_MIN);
    e2p.say_ordinal(-21);
    e2p.output[e2p.length] = '\0';
    EXPECT_EQ(std::string(e2p.output).substr(0, 8), "mAYnAHs ");
    EXPECT_NE(std::string(e2p.output).find("mAHnAXs twEHntIY fERst "), std::string::npos);

    // A long word is cut into pieces of at most 126 letters, each followed by a space: 500 = 3 *
    // 126 + 122.
    std::string word(500, 'B');
    EXPECT_EQ(say(word.c_str()), [] {
        std::string s;
        for (int piece = 0; piece < 4; ++piece)
            s += std::string(piece < 3 ? 126 : 122, 'b') + " ";
        return s + "_";
    }());
    EXPECT_EQ(say(".,;!?"), name('.') + name(',') + name(';') + name('!') + name('?') + "_");
    EXPECT_EQ(say("\n\n\n\n\n"), "\n\n\n\n\n_");
    // Blanks alone are a valid text with an empty phrase, unlike the empty string, which fails.
    EXPECT_EQ(say("   "), "_");
    EXPECT_EQ(errors(), "");
}

TEST_F(Translator, EveryPhraseReadsBackAsKnownSyllables)
{
    // What the translator writes, the voice reads without falling back to its silent row.
    auto known = [](const std::string& phrase) {
        // Eats the phrase from the front: marks and spaces count one character, a syllable its own
        // length. The first matching row is taken without going back. The result is empty when all
        // was read, or else the rest from the first unknown place, which then shows in the
        // failure.
        for (std::size_t i = 0; i < phrase.size();) {
            const char c = phrase[i];
            if (c == ' ' || c == '_' || c == '!' || c == '\n') {
                ++i;
                continue;
            }
            bool found = false;
            // Stops before the fallback row, since matching that one would hide the very error the
            // test looks for.
            for (int row = 0; row < Larynth::kFallbackSyllable && !found; ++row) {
                const char* n = Larynth::Syllables[row].name;
                const std::size_t len = std::strlen(n);
                bool same = i + len <= phrase.size();
                for (std::size_t k = 0; same && k < len; ++k)
                    same = std::tolower(static_cast<unsigned char>(phrase[i + k])) == n[k];
                if (same) {
                    found = true;
                    i += len;
                }
            }
            if (!found) return phrase.substr(i);
        }
        return std::string();
    };
    // Spelled characters bypass the rules, so their names are checked on their own.
    for (int c = 0; c < 128; ++c)
        EXPECT_EQ(known(E2P::AsciiNames[c]), "") << c;
    for (const char* text :
         {"The quick brown fox jumps over the lazy dog.", "Whose thoughts, though, were rough?",
          "Eighteen cheerful joggers sang 1,234 songs for $5.99 on the 21st."})
        EXPECT_EQ(known(say(text)), "") << text;
}

TEST_F(Translator, TheBufferFormAndSetPhraseDoNotAllocate)
{
    std::string text;
    // Text, buffer and voice are prepared before the scope starts, so that setting them up does
    // not count as an allocation of the code under test.
    while (text.size() < 1000)
        text += "Say $12.50, the 3rd of 1100 words! ";
    text.resize(1000);
    char buffer[Larynth::Voice::kPhraseSize];
    Larynth::Voice voice;
    voice.init();
    {
        QxTest::NoAllocScope scope("say");
        ASSERT_TRUE(E2P::process(text.c_str(), buffer, sizeof buffer));
        voice.setPhrase(buffer);
    }
    // The voice must hold the phrase whole, not a shortened copy; the length check after it makes
    // sure a long phrase was tried.
    EXPECT_EQ(std::strcmp(voice.phrase, buffer), 0);
    EXPECT_GT(std::strlen(buffer), 500u);
}

} // namespace
