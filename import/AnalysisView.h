#pragma once
// The importer's song viewer. This form holds the song record it shows, whose comments text the
// "GENERAL COMMENTS" page edits.
#include "ui/Palette.h"

#include <string>

namespace Qx {

class AnalysisView : public CommentsSource
{
public:
    struct Song
    {
        std::string comments;
    };

    std::string& comments() override { return current.comments; }

    Song current;
};

} // namespace Qx
