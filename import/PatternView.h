#pragma once
// The import preview's grid: a vertical pattern grid with an edit info of its own and no undo
// history, that shows only the notes of each channel over its group colour, transposes them by
// the instruments' analysed pitch while an analysis record is attached, and prints the
// notation of the selected block beside it. Main thread only.
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternUI.h"
#include "score/View.h"

#include <string>

namespace Qx {

class AnalysisView;
class PelornModule;
class PelornPattern;

namespace Detail {
// Holds the grid's edit info so that it exists before the grid part that refers to it.
struct OwnEditInfo
{
    PelornEditInfo ownInfo;
};
} // namespace Detail

class PatternView : private Detail::OwnEditInfo, public PelornPatternUI_Y
{
public:
    // Widths of the notation box: beside a selection up to kTallSelection pixels high it is
    // kBoxWidth wide, beside a taller one twice the selection's height.
    static constexpr int kBoxWidth = 400;
    static constexpr int kTallSelection = 200;
    static constexpr int kSmallestFont = 4;
    static constexpr int kLargestFont = 32;

    PatternView(PelornEditor* editor, AnalysisView* analysis);
    ~PatternView() override;

    // Shows a pattern of the song (not the engine's) in the rectangle: the grid binds to it,
    // reads the song's channel records and lays its channels out again.
    void show(PelornModule* song, PelornPattern* pattern, const Rect& rect);

    void buildText() override;
    using PelornPatternUI_Y::buildText;
    // Every channel shows a separator and its note.
    void updateChannels() override;
    void draw(IDrawContext& ctx, Rect r) override;
    // Option with a vertical turn zooms the preview's font by 4 points within 4..32; the
    // editor's own grid size stays.
    void wheel(Point p, float dy, float dx) override;
    // The name of the channel's instrument; "%02d" of the channel from 1 without one.
    void getHeaderText(int channel, std::string& text) override;

    // The rectangle of the notation box beside the selection drawn last; empty when none was.
    const Rect& notationBox() const { return box; }
    PelornEditInfo& info() { return ownInfo; }

    AnalysisView* analysis;
    Score::View score;
    // Set when the song changed under the grid: the next draw rebuilds every header and cell.
    bool textInvalid = false;

private:
    // The shown pitch of a note under the record's pitch of its instrument; -1 for none.
    int transposed(int pitch, int instrument) const;
    void drawSelection(IDrawContext& ctx, const Rect& r);

    Rect box{0, 0, 0, 0};
};

} // namespace Qx
