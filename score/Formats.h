#pragma once
// The three score formats: a staff per instrument (the song preview and the concert
// presentation), a staff per channel with its annotations (the information bar), and a
// two-staff piano score (behind the pattern grid).
#include "score/Format.h"

namespace Qx::Score {

// One staff per instrument that plays in the selection, in instrument order.
class Full : public Format
{
public:
    void convert(const PelornSelection& selection, const Size& size, Stream& out) override;
    void pageFormat(Stream& out, const Size& size, int staff, int lead) override;
};

// One staff per switched-on channel with notes, at most four, labelled with the channel number;
// the selection ends at the first pattern break at or after the cursor.
class Interactive : public Format
{
public:
    static constexpr int kStaves = 4;

    void convert(const PelornSelection& selection, const Size& size, Stream& out) override;
    void pageFormat(Stream& out, const Size& size, int staff, int lead) override;
};

// The part's channels sorted into an upper and a lower staff by where most of their notes lie.
class Piano : public Format
{
public:
    void convert(const PelornSelection& selection, const Size& size, Stream& out) override;
    void pageFormat(Stream& out, const Size& size, int staff, int lead) override;
};

} // namespace Qx::Score
