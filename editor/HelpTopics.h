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
// The row whose page name equals page ignoring case; null when none (or page is null).
const Topic* FindTopic(const char* page);

} // namespace Qx
