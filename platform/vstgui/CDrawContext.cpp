/*
 * Draws lines, shapes and text through cairo, adding the drawing offset to coordinates itself
 * instead of using cairo's matrix. The constructor records the clip already on the context as
 * region, and setClipRect() rebuilds cairo's clip from region and clip rectangle. Shape methods
 * call begin() for a fresh path, colour and line width, then fill or stroke; drawString() sets up
 * its own state between save and restore. Without a cairo context nothing is drawn, though
 * colours, pen and clip rectangle are still recorded.
 */
#include "platform/vstgui/CDrawContext.h"

#include "platform/vstgui/TextLayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VSTGUI {

CDrawContext::CDrawContext(cairo_t* context, const CRect& surface) : surfaceRect(surface)
{
    if (context && cairo_status(context) == CAIRO_STATUS_SUCCESS) cr = cairo_reference(context);
    clipRect = surfaceRect;
    if (cr) {
        // A caller that draws only part of the surface clipped the context to it: every clip
        // set later stays inside that region. Rectangles apart can reach every edge together,
        // so the region is what the clip holds, not its extents.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        // Cairo cannot list every clip as rectangles; the extents then stand in for it.
        if (list->status == CAIRO_STATUS_SUCCESS) {
            for (int i = 0; i < list->num_rectangles; ++i) {
                const cairo_rectangle_t& r = list->rectangles[i];
                region.emplace_back(r.x, r.y, r.x + r.width, r.y + r.height);
            }
        } else {
            region.emplace_back(x0, y0, x1, y1);
        }
        cairo_rectangle_list_destroy(list);
        const auto whole = [this](const CRect& r) {
            return r.left <= surfaceRect.left && r.top <= surfaceRect.top && r.right >= surfaceRect.right &&
                   r.bottom >= surfaceRect.bottom;
        };
        // One rectangle over the whole surface means no restriction, which an empty region stands
        // for. That is why a clip with no rectangles needs the placeholder below.
        if (std::any_of(region.begin(), region.end(), whole))
            region.clear();
        else if (region.empty())
            // An empty region still clips everything away.
            region.emplace_back(0, 0, 0, 0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        // Square caps add half a line width at each end, so a line of width 1 from x 0 to 10 fills
        // columns 0 to 10 whole.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        // This resets cairo's clip, so region must be complete by now.
        setClipRect(surfaceRect);
    }
}

CDrawContext::~CDrawContext()
{
    if (cr) cairo_destroy(cr);
}

cairo_surface_t* CDrawContext::getSurface() const
{
    return cr ? cairo_get_target(cr) : nullptr;
}

void CDrawContext::setGlobalAlpha(float alpha)
{
    globalAlpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
}

void CDrawContext::setClipRect(const CRect& clip)
{
    clipRect = clip;
    if (!cr) return;
    // Cairo can only narrow a clip, so each change starts over: reset, then the region, then the
    // rectangle.
    cairo_reset_clip(cr);
    if (!region.empty()) {
        // Rectangles in one path clip to their union; clipping to them one by one would leave only
        // their intersection.
        for (const CRect& r : region)
            cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        cairo_clip(cr);
    }
    CRect r = clip;
    r.bound(surfaceRect);
    // The whole surface needs no clip, and cairo draws faster without one.
    if (r == surfaceRect) return;
    // An inverted rectangle becomes a zero-sized one, which clips everything away.
    if (r.isEmpty()) r = CRect(0, 0, 0, 0);
    cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
    cairo_clip(cr);
}

void CDrawContext::setRegion(const std::vector<CRect>& rects)
{
    region = rects;
    // Applies the current clip rectangle again so that cairo picks up the new region.
    setClipRect(clipRect);
}

bool CDrawContext::isVisible(const CRect& rect) const
{
    CRect r = rect;
    r.offset(drawOffset.x, drawOffset.y);
    const auto meets = [&r](const CRect& o) {
        // Strict comparisons: rectangles that only share an edge, such as x 0 to 10 and 10 to 20,
        // do not meet.
        return r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom;
    };
    CRect clip = clipRect;
    clip.bound(surfaceRect);
    if (!meets(clip)) return false;
    if (region.empty()) return true;
    for (const CRect& o : region)
        if (meets(o)) return true;
    return false;
}

bool CDrawContext::covers(const CRect& rect) const
{
    CRect r = rect;
    r.offset(drawOffset.x, drawOffset.y);
    // Beyond the surface nothing shows, so nothing there needs drawing.
    r.bound(surfaceRect);
    if (r.right <= r.left || r.bottom <= r.top) return true;
    const auto within = [&r](const CRect& o) {
        return o.left <= r.left && r.right <= o.right && o.top <= r.top && r.bottom <= o.bottom;
    };
    // Region rectangles are tried one at a time, so a rect covered only by two of them together
    // gives false.
    return region.empty() || std::any_of(region.begin(), region.end(), within);
}

// The shape methods touch cr only after this returns true, so its null check protects them as
// well.
bool CDrawContext::begin(const CColor& color, bool antialias)
{
    if (!cr) return false;
    cairo_new_path(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                          color.alpha / 255.0);
    cairo_set_line_width(cr, lineWidth);
    return true;
}

void CDrawContext::moveTo(const CPoint& point)
{
    pen = CPoint(point.x + drawOffset.x, point.y + drawOffset.y);
}

void CDrawContext::lineTo(const CPoint& point)
{
    const CPoint to(point.x + drawOffset.x, point.y + drawOffset.y);
    if (begin(frameColor)) {
        // The half pixel centres the stroke: at width 1, a line at y = 3 fills from 3 to 4,
        // exactly row 3.
        cairo_move_to(cr, pen.x + 0.5, pen.y + 0.5);
        cairo_line_to(cr, to.x + 0.5, to.y + 0.5);
        cairo_stroke(cr);
    }
    // The pen moves even when nothing was drawn, so chained calls continue from the right point.
    pen = to;
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style)
{
    CRect r = rect;
    r.offset(drawOffset.x, drawOffset.y);
    // Zero width or height passes: the fill is skipped, but the outline still shows as a line.
    if (r.getWidth() < 0 || r.getHeight() < 0) return;
    if (style != kDrawStroked && !r.isEmpty() && begin(fillColor)) {
        cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        cairo_fill(cr);
    }
    if (style != kDrawFilled && begin(frameColor)) {
        cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.getWidth(), r.getHeight());
        cairo_stroke(cr);
    }
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    drawArc(rect, 0, 360, style);
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style)
{
    CRect r = rect;
    r.offset(drawOffset.x, drawOffset.y);
    if (r.isEmpty()) return;
    // Brings the sweep into 0 to 360: from 350 to 10 gives -340, then 20. A full turn also comes
    // out as 0, so whole is tested on the raw difference.
    double sweep = std::fmod(double(endAngle) - double(startAngle), 360.0);
    if (sweep < 0) sweep += 360.0;
    const bool whole = std::fabs(double(endAngle) - double(startAngle)) >= 360.0;
    if (whole) sweep = 360.0;
    if (sweep == 0) return;
    // Cairo measures clockwise from the right; angle a from the top, counterclockwise, is -a - 90.
    const double start = (-double(startAngle) - 90.0) * M_PI / 180.0;
    // Strokes are inset by half their width so that they stay inside the rectangle.
    const auto path = [&](double inset) {
        const double rx = r.getWidth() / 2 - inset, ry = r.getHeight() / 2 - inset;
        // No path is left when the inset uses up the radius, and false skips the stroke.
        if (rx <= 0 || ry <= 0) return false;
        // Points are transformed as they are added, so restoring before the stroke keeps the
        // ellipse but gives the line an even width.
        cairo_save(cr);
        cairo_translate(cr, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        cairo_scale(cr, rx, ry);
        // Growing angles run counterclockwise, which is falling angles for cairo: 0 to 90 goes
        // from -90 (top) to -180 (left).
        cairo_arc_negative(cr, 0, 0, 1, start, start - sweep * M_PI / 180.0);
        if (whole) cairo_close_path(cr);
        cairo_restore(cr);
        return true;
    };
    // Filling closes an open path with a straight line, so a partial arc fills the segment between
    // curve and chord.
    if (style != kDrawStroked && begin(fillColor) && path(0)) cairo_fill(cr);
    if (style != kDrawFilled && begin(frameColor) && path(getLineWidth() / 2)) {
        // Square caps would carry the arc past its end angles. They are put back because the other
        // shapes rely on them.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    }
}

void CDrawContext::drawPolygon(const CPoint* points, int count, CDrawStyle style)
{
    if (!points || count < 2) return;
    // Built separately for fill and stroke, since filling consumes the path. The first line_to has
    // no current point and acts as a move.
    const auto path = [&] {
        for (int i = 0; i < count; ++i)
            cairo_line_to(cr, points[i].x + drawOffset.x + 0.5, points[i].y + drawOffset.y + 0.5);
        cairo_close_path(cr);
    };
    if (style != kDrawStroked && begin(fillColor)) {
        path();
        cairo_fill(cr);
    }
    if (style != kDrawFilled && begin(frameColor)) {
        path();
        cairo_stroke(cr);
    }
}

void CDrawContext::drawString(const char* text, int length, const CRect& rect, CHoriTxtAlign align)
{
    if (!text || !cr) return;
    CRect r = rect;
    r.offset(drawOffset.x, drawOffset.y);
    if (r.isEmpty()) return;
    // The layout context follows this cairo context before the layout is made, so the text is
    // shaped once.
    pango_cairo_update_context(cr, Text::context());
    PangoLayout* layout = Text::createLayout(font, text, length);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double w = double(logical.width) / PANGO_SCALE;
    // With a rect from 0 to 100 and w = 40, right alignment gives x = 60 and centring 30.5.
    double x = r.left;
    if (align == kRightText)
        x = r.right - w;
    else if (align == kCenterText)
        x = r.left + 0.5 + (r.right - (w + r.left)) * 0.5;
    // Pango places a layout by its top, so the baseline's distance is subtracted: top 10, size 16
    // and baseline 12 give 10 + 14 - 12 = 12.
    const double y = r.top + 0.875 * font.getSize() - Text::baseline(layout);
    // The restore removes the text's own clip and brings back the one from setClipRect().
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, fontColor.red / 255.0, fontColor.green / 255.0, fontColor.blue / 255.0,
                          fontColor.alpha / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

} // namespace VSTGUI
