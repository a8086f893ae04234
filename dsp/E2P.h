#pragma once
// English text to a phrase for the speech voice: words by letter-to-sound rules, numbers,
// ordinals and money as words, anything else by its name, always ending in the pause mark "_".
// Vowels come out in capitals (AA .. UW), consonants in lower case or as capital pairs (CH, DH,
// NG, SH, TH, WH, ZH), words separated by spaces.
#include <cstddef>
#include <cstdint>
#include <string>

class E2P
{
public:
    // One letter-to-sound rule: the match text with its left and right contexts, and the
    // phonemes it gives. Each list ends with a row whose match is null.
    struct Rule
    {
        const char* left;
        const char* match;
        const char* right;
        const char* phonemes;
    };
    static constexpr int kLists = 27; // punctuation and apostrophes, then A to Z
    static const Rule* const Rules[kLists];

    static const char* const Cardinals[20];
    static const char* const Tens[8]; // 20 to 90
    static const char* const Ordinals[20];
    static const char* const OrdinalTens[8];
    static const char* const AsciiNames[128];

    // A phrase holds 1023 characters; longer output is cut there (the pause mark still ends it).
    static constexpr int kOutputSize = 1024;
    // Longer words are translated in pieces of this size.
    static constexpr int kWordSize = 126;

    // Translates text into output; false (output untouched) for a null or empty text.
    static bool process(const char* text, std::string& output);
    // The same into a buffer of `length` bytes: at most length - 1 characters and a terminator.
    // render thread: no allocation, no waiting.
    static bool process(const char* text, char* output, std::size_t length);

    // Character tests on single bytes (ASCII only; other bytes are neither).
    static bool isvowel(int c);     // A, E, I, O, U
    static bool isconsonant(int c); // any other capital letter
    static int makeupper(int c);

    // Context matching against a word held between spaces. The left context is read backwards
    // from word[before], the right context forwards from word[after]. An unknown symbol fails
    // with a message on standard error (through the speech trace).
    static bool leftmatch(const char* pattern, const char* word, int before);
    static bool rightmatch(const char* pattern, const char* word, int after);

    // The steps of one translation, on this object's window and output.
    void translate();
    int new_char();
    void number();
    void letter();
    void dollars();
    void xlate_word(const char* word);
    // Applies the first rule of a list that holds at word[index]; the position after its match,
    // or -1 when none does.
    int find_rule(const char* word, int index, const Rule* rules);
    void say_cardinal(std::int64_t value);
    void say_ordinal(std::int64_t value);
    void say_ascii(int c);
    void spell_word(const char* word);
    void special();
    void outchar(int c);
    void outstring(const char* s);

    // The current character and three of lookahead; -1 is the end of the text.
    int window[4] = {'\n', '\n', '\n', '\n'};
    const char* text = "";
    const char* cursor = "";
    char output[kOutputSize] = {};
    int length = 0;

private:
    void run(const char* input);
    int next();
    // Reads a run of digits (and commas when allowed) into a value; a value the cardinal words
    // cannot say (10^12 and above) is spoken digit by digit instead, and spelled is set.
    std::uint64_t readDigits(bool commas, bool& spelled, int& lastDigit);
    void sayCardinal(std::uint64_t value);
    void sayOrdinal(std::uint64_t value);
    void sayDigits(std::uint64_t value);
};
