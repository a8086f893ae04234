#pragma once

#include <string>
#include <vector>

// Rewrites the cell syntax that users type (quoted strings, [channel:row] addresses, @labels,
// #patterns, {root, chord}, note names, '=' assignment, if-then without else, comments and
// several lines) into an expression over the formula vocabulary. Errors throw mu::ParserError.

namespace Qx::Formula {

// The flag bit that "at" takes after the four relative bits: the address is an element index
// of an object array ("synth[64]"), a number of its own rather than a row of the pattern.
constexpr int kElementFlag = 16;

// A stretch of the output copied as it stands from the text: where it lies in each.
struct SourceSpan
{
    int output, input, length;
};

class PelornPreprocessor
{
public:
    // Top-level run over a whole text. The text may be changed in place ("channel(" rewrite).
    // With `spans`, the stretches of the output copied from the text are listed there in order.
    static std::string run(std::string& text, std::vector<SourceSpan>* spans = nullptr);

    PelornPreprocessor(std::string& output, char* input, int depth = 0);

    // stop null: the top level, which brackets the whole output. Otherwise ends, without
    // consuming it, at the first character of the stop set and returns the characters consumed.
    int Process(const char* stop);

    std::string* output;
    char* input;
    char* pending;
    char* current;
    char* lastEnd;

private:
    void String();
    void Pattern();
    void Expression();
    void Assignment();
    void IfThenElse();
    void Label();
    void Address();
    void Chord();
    void NewLine();
    void Comment();
    bool Pitch(const char* text, int offset);

    void flushPending();
    // Runs a nested level over the text after `current` and returns the character it stopped at.
    char* nested(const char* stop, bool literals = false);

    int depth;
    // Shared by the nested levels: the start of the whole text and the list of copied stretches.
    const char* base = nullptr;
    std::vector<SourceSpan>* spans = nullptr;
    // Inside the brackets of a function that takes its string as text ("chord", "chord2"):
    // quoted strings are passed as they stand, not made into string values.
    bool literalStrings = false;
};

// The two steps that come before the preprocessor: lines ending in "..." joined with the
// continuation line that starts with "...", and lower-casing outside strings and labels.
std::string joinContinuations(const std::string& text);
void lowerCaseFormula(std::string& text);

// Where a position of the output falls in the text, and whether the output there was copied from
// the text (rather than written by the preprocessor).
struct SourcePosition
{
    int position;
    bool copied;
};
SourcePosition sourcePosition(const std::vector<SourceSpan>& spans, int outputPosition);

} // namespace Qx::Formula
