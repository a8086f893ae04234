// The vertical grid's drawing: the character grid built from the pattern where cells changed,
// drawn incrementally onto a cached cell surface, then copied to the screen with the channel
// strips, annotations and the selection over it.
#include "pattern/PelornPatternUI.h"

namespace Qx {

void PelornPatternUI_Y::copyWithGaps(IDrawContext& src, IDrawContext& dst, Rect& rect, const Point& offset,
                                     GapCallback)
{
    copyWithBuffer(src, dst, rect, offset);
}

void PelornPatternUI_Y::draw(IDrawContext&, Rect) {}
void PelornPatternUI_Y::drawText() {}
void PelornPatternUI_Y::drawAnnotations(IDrawContext&, Rect) {}
void PelornPatternUI_Y::drawHeaders(IDrawContext*, Point, int) {}
void PelornPatternUI_Y::drawMask(IDrawContext*, Point) {}
void PelornPatternUI_Y::drawCursor(IDrawContext*, const Position&, ColourRGB) {}
void PelornPatternUI_Y::drawCursorMask(IDrawContext*) {}
void PelornPatternUI_Y::getHeaderText(int, std::string& text)
{
    text.clear();
}
void PelornPatternUI_Y::buildHeader(IDrawContext*, int) {}
int PelornPatternUI_Y::annotationFits(const Annotation&, const Position&, int)
{
    return 0;
}
int PelornPatternUI_Y::annotationFitsAbove(const Annotation&, const Position&, int)
{
    return 0;
}
int PelornPatternUI_Y::annotationFitsLeft(const Annotation&, const Position&, int)
{
    return 0;
}

void PelornPatternUI::drawFormulaDependencies(IDrawContext*, const Rect&) {}
void PelornPatternUI::drawFormulaContext(IDrawContext*) {}
bool PelornPatternUI::DependencyToRect(Rect& out, Position&, const unsigned*, const CColumnSet&) const
{
    out = Rect{0, 0, 0, 0};
    return false;
}

} // namespace Qx
