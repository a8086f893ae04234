#pragma once
// The help pages that the editor's key-help menu opens, by topic.

namespace Qx {

struct Topic
{
    int reserved; // -1 in every row
    int number;
    const char* page;
    int next;
};
extern const Topic topics[9];
// The key-reference page of each editor page number (0..8); null where a page has none.
extern const char* const keytopics[9];
// The row whose page name equals page ignoring case; null when none (or page is null).
const Topic* FindTopic(const char* page);

} // namespace Qx
