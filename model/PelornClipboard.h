#pragma once
// The editor's internal clipboard: a copied block kept in a pattern of its own, at the rows and
// channels it was copied from, with the block's extents.
#include "model/PelornSelection.h"

namespace Qx {

class PelornPattern;

class PelornClipboard
{
public:
    // Empty: an inactive selection part and an own pattern of 256 rows.
    PelornClipboard();
    ~PelornClipboard();
    PelornClipboard(const PelornClipboard&) = delete;
    PelornClipboard& operator=(const PelornClipboard&) = delete;

    PelornSelection selection;
    PelornPattern* pattern;
};

} // namespace Qx
