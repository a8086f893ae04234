#pragma once

#include <string>
#include <vector>

#include "base/Tree.h"

// The formula language's own documentation: one table from which the "Code Reference" page and
// the code editor's token help are made.

namespace Qx {

namespace Syntax {
struct Match;
}

class FormulaHelp
{
public:
    struct Entry
    {
        const char* key;   // what the user types; null for a section heading
        const char* title; // shown name, or the heading text
        const char* usage; // placeholders in angle brackets
        const char* description;
        const char* summary;
        int parameter; // synthesiser patch parameter number, or -1
    };
    static constexpr int kEntryCount = 217;
    static const Entry entries[kEntryCount];

    // Writes the reference page; false when the file cannot be created.
    static bool generateHTML(const char* path);
    // The page as text (what generateHTML writes).
    static std::string pageHTML();
    // Appends the rows whose key starts with the word (ignoring case) and has no further '.';
    // stops after an exact match.
    static void find(std::string const& word, std::vector<Syntax::Match>& matches);
};

namespace Syntax {
struct Match
{
    const FormulaHelp::Entry* row;
    int value;
};
} // namespace Syntax

class HTMLTree : public TreeType<TreeNode>
{
public:
    using TreeType<TreeNode>::TreeType;
    // Appends the nested list of this node's children.
    void generateHTML(std::string& html);
};

// Copies text to out (room for 1024 characters) with the page's escapes; a text whose escaped
// form would not fit is copied plain.
void escapeHelpText(const char* text, char* out);

} // namespace Qx
