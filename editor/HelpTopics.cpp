/*
 * Ties help topics and editor pages to their page files, and finds a topic's row by scanning for
 * its page name.
 */
#include "editor/HelpTopics.h"

#include <strings.h>

namespace Qx {

const Topic topics[9] = {
    {-1, 0, "Keys_PE_1.htm", -1}, {-1, 1, "Keys_PE_2.htm", 2},  {-1, 2, "Keys_PE_3.htm", 0},
    {-1, 3, "Keys_PB_1.htm", -1}, {-1, 4, "Keys_SL_1.htm", -1}, {-1, 5, "Keys_IL_1.htm", -1},
    {-1, 6, "Keys_IP_1.htm", -1}, {-1, 7, "Keys_OL_1.htm", -1}, {-1, 8, "Keys_PR_1.htm", -1},
};

// Indexed by editor page, not by topic number: entry 2 names Keys_SL_1.htm, which is row 4 of
// topics.
const char* const keytopics[9] = {
    nullptr, "Keys_PE_1.htm", "Keys_SL_1.htm", nullptr,         "Keys_IL_1.htm",
    nullptr, "Keys_IP_1.htm", "Keys_OL_1.htm", "Keys_PR_1.htm",
};

const Topic* FindTopic(const char* page)
{
    if (!page) return nullptr;
    for (const Topic& topic : topics)
        if (strcasecmp(topic.page, page) == 0) return &topic;
    return nullptr;
}

} // namespace Qx
