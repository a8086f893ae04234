#!/usr/bin/env python3
"""Derives the product fonts from DejaVu Sans.

Usage: tools/make_fonts.py OUTPUT_FOLDER
Writes OUTPUT_FOLDER/Quorvalen.ttf (family "Quorvalen", PostScript name "Quorvalen-Regular")
with the editor's symbols at single-byte code points, and the notation font placeholder
OUTPUT_FOLDER/guido2.ttf. The DejaVu/Bitstream Vera licence lets derived fonts be changed and
shipped when they are renamed, which both are; its copyright and licence names are kept.
"""
import os
import subprocess
import sys

from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def source_font():
    out = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans:style=Book"],
                         check=True, capture_output=True, text=True).stdout.strip()
    if not out.endswith("DejaVuSans.ttf"):
        sys.exit("make_fonts: DejaVu Sans (fonts-dejavu-core) is not installed")
    return out


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def box(pen, x0, y0, x1, y1):
    # Clockwise in font units (y up): the outer contour of TrueType outlines.
    polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def symbols(font):
    """Outlines of the symbols, keyed by code point; all share one advance width."""
    os2 = font["OS/2"]
    top, bottom = os2.sTypoAscender + 100, os2.sTypoDescender - 100
    advance = 1300
    mid_x, mid_y, bar = advance // 2, 700, 110

    def stop(pen):  # a filled square
        box(pen, 200, 100, 1100, 1000)

    def play(pen):  # a triangle pointing right
        polygon(pen, [(200, 0), (200, 1100), (1150, 550)])

    def collapsed(pen):  # a small triangle pointing right
        polygon(pen, [(350, 300), (350, 1100), (1000, 700)])

    def expanded(pen):  # a small triangle pointing down
        polygon(pen, [(250, 1050), (1050, 1050), (650, 400)])

    def branch(pen):  # vertical line through the cell with a branch to the right
        box(pen, mid_x - bar // 2, bottom, mid_x + bar // 2, top)
        box(pen, mid_x + bar // 2, mid_y - bar // 2, advance, mid_y + bar // 2)

    def last_branch(pen):  # vertical line from the top to the middle, then to the right
        box(pen, mid_x - bar // 2, mid_y - bar // 2, mid_x + bar // 2, top)
        box(pen, mid_x + bar // 2, mid_y - bar // 2, advance, mid_y + bar // 2)

    def connector(pen):  # vertical line through the whole cell
        box(pen, mid_x - bar // 2, bottom, mid_x + bar // 2, top)

    def across(pen):  # horizontal line through the whole cell at branch height
        box(pen, 0, mid_y - bar // 2, advance, mid_y + bar // 2)

    def marker_left(pen):  # the row marker's left half: a point towards the row's text
        polygon(pen, [(300, mid_y), (advance, mid_y + 350), (advance, mid_y - 350)])

    def marker_right(pen):  # the row marker's right half: a bar
        box(pen, 0, mid_y - 350, advance - 300, mid_y + 350)

    def sustain(pen):  # the grid's sustain dash: a bar across the whole cell at dash height
        box(pen, 0, 560 - bar // 2, advance, 560 + bar // 2)

    def bar_cell(pen):  # one narrow filled cell of the information bar's value bars
        box(pen, 380, -100, 920, 1100)

    def help_mark(pen):  # a ring around a question mark: the keyword help of the code panels
        def ring(radius, clockwise):
            points = [(mid_x + radius * math.cos(a), 550 + radius * math.sin(a))
                      for a in (2 * math.pi * k / 24 for k in range(24))]
            polygon(pen, [(round(x), round(y)) for x, y in (points[::-1] if clockwise else points)])
        ring(620, True)
        ring(520, False)
        question = glyphs[cmap[ord("?")]]
        scale = 0.7
        question.draw(TransformPen(pen, (scale, 0, 0, scale, mid_x - question.width * scale / 2, 150)))

    # The toolbar's and the grid corner's button icons. Outer contours run clockwise, holes
    # counter-clockwise, so the non-zero fill of overlapping parts is their union.
    import math

    def oriented(points, clockwise=True):
        area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
        return points if (area < 0) == clockwise else points[::-1]

    def shape(pen, points, clockwise=True):
        polygon(pen, oriented([(round(x), round(y)) for x, y in points], clockwise))

    def circle(cx, cy, radius, steps=32):
        return [(cx + radius * math.cos(2 * math.pi * k / steps), cy + radius * math.sin(2 * math.pi * k / steps))
                for k in range(steps)]

    def arrow(pen, x0, y0, x1, y1, both=True, shaft=100, head=280):
        """A straight arrow from (x0, y0) to (x1, y1), with a head at both ends when asked."""
        length = math.hypot(x1 - x0, y1 - y0)
        ux, uy = (x1 - x0) / length, (y1 - y0) / length
        nx, ny = -uy, ux
        start = head if both else 0
        a = (x0 + ux * start, y0 + uy * start)
        b = (x1 - ux * head, y1 - uy * head)
        shape(pen, [(a[0] + nx * shaft / 2, a[1] + ny * shaft / 2), (b[0] + nx * shaft / 2, b[1] + ny * shaft / 2),
                    (b[0] - nx * shaft / 2, b[1] - ny * shaft / 2), (a[0] - nx * shaft / 2, a[1] - ny * shaft / 2)])
        tips = [((x1, y1), (-ux, -uy))] + ([((x0, y0), (ux, uy))] if both else [])
        for (tx, ty), (bx, by) in tips:
            base = (tx + bx * head, ty + by * head)
            shape(pen, [(tx, ty), (base[0] + nx * head * 0.8, base[1] + ny * head * 0.8),
                        (base[0] - nx * head * 0.8, base[1] - ny * head * 0.8)])

    def options(pen):  # a gear wheel: eight teeth around a ring
        cx, cy, teeth = mid_x, 550, 8
        outline = []
        for k in range(teeth * 4):
            angle = 2 * math.pi * k / (teeth * 4)
            radius = 540 if k % 4 in (1, 2) else 400
            outline.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
        shape(pen, outline)
        shape(pen, circle(cx, cy, 170), clockwise=False)

    def mixer(pen):  # three fader tracks, each with its knob at another height
        for x, knob in ((300, 300), (650, 750), (1000, 480)):
            box(pen, x - 40, 0, x + 40, 1100)
            box(pen, x - 130, knob - 90, x + 130, knob + 90)

    def corner_marks(pen, outward):
        # An L at each corner; outward they point to the screen's edges, inward to a smaller window.
        lo, hi, arm, t = 120, 1180, 380, 110
        y_lo, y_hi = 0, 1100
        for cx, sx in ((lo, 1), (hi, -1)):
            for cy, sy in ((y_lo, 1), (y_hi, -1)):
                if outward:
                    px, py, dx, dy = cx, cy, sx, sy
                else:  # the corner moved in, its arms pointing away from the middle
                    px, py, dx, dy = cx + sx * arm, cy + sy * arm, -sx, -sy
                xs = sorted((px, px + dx * arm))
                ys = sorted((py, py + dy * t))
                box(pen, xs[0], ys[0], xs[1], ys[1])
                xs = sorted((px, px + dx * t))
                ys = sorted((py, py + dy * arm))
                box(pen, xs[0], ys[0], xs[1], ys[1])

    def full_screen(pen):
        corner_marks(pen, True)

    def windowed(pen):
        corner_marks(pen, False)

    def columns(pen):  # the vertical layout: channels side by side, each a column of rows
        for x in (150, 500, 850):
            box(pen, x, 0, x + 300, 1100)

    def rows(pen):  # the horizontal layout: channels one above the other
        for y in (0, 400, 800):
            box(pen, 100, y, 1200, y + 300)

    def volume(pen):  # a wedge that grows from soft to loud
        shape(pen, [(120, 100), (1180, 100), (1180, 1050)])

    def panning(pen):  # left and right
        arrow(pen, 80, 550, 1220, 550)

    def depth(pen):  # near and far: a slanting arrow into the page
        arrow(pen, 150, 80, 1150, 1020)

    # The unit marks after the numbers of a sample's quality: "bit" over 0x84 and 0x85, "kHz"
    # over 0x86 and 0x87, in small letters of the source font raised to the digits' middle.
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()

    def small(text, start):
        def draw(pen):
            x = start
            for ch in text:
                name = cmap[ord(ch)]
                glyphs[name].draw(TransformPen(pen, (0.55, 0, 0, 0.55, x, 250)))
                x += glyphs[name].width * 0.55
        return draw

    return advance, {
        0x84: ("qxUnitBit1", small("bi", 120)),
        0x85: ("qxUnitBit2", small("t", 0)),
        0x86: ("qxUnitKHz1", small("kH", 60)),
        0x87: ("qxUnitKHz2", small("z", 0)),
        185: ("qxStop", stop),
        188: ("qxPlay", play),
        0xF0: ("qxCollapsed", collapsed),
        0xF5: ("qxExpanded", expanded),
        0xD0: ("qxBranch", branch),
        0xB8: ("qxLastBranch", last_branch),
        0xFB: ("qxConnector", connector),
        151: ("qxSustain", sustain),
        # The compact name list's tree lines (last child, across, child with more below) and
        # its two-cell row marker.
        0x89: ("qxTreeEnd", last_branch),
        0x8A: ("qxTreeAcross", across),
        0x8B: ("qxTreeDown", branch),
        0xB4: ("qxMarkerLeft", marker_left),
        0xB5: ("qxMarkerRight", marker_right),
        0xA4: ("qxBarCell", bar_cell),
        0xC4: ("qxHelpMark", help_mark),
        194: ("qxOptions", options),
        179: ("qxMixer", mixer),
        190: ("qxFullScreen", full_screen),
        189: ("qxWindowed", windowed),
        170: ("qxLayoutVertical", columns),
        168: ("qxLayoutHorizontal", rows),
        165: ("qxEditVolume", volume),
        175: ("qxEditPanning", panning),
        155: ("qxEditDepth", depth),
    }


def rename(font, family, postscript):
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (16, 17, 18, 21, 22):
            names.removeNames(nameID=record.nameID)
    values = {
        1: family,
        2: "Regular",
        3: postscript + " derived from DejaVu Sans",
        4: family,
        6: postscript,
        10: "Derived from DejaVu Sans for Quorvalen; not the original font.",
    }
    for name_id, text in values.items():
        names.removeNames(nameID=name_id)
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)


def derive(source, target, family, postscript, with_symbols):
    font = TTFont(source)
    # Tables indexed by glyph count would go stale once glyphs are added.
    for tag in ("hdmx", "LTSH", "VDMX"):
        if tag in font:
            del font[tag]
    if with_symbols:
        advance, table = symbols(font)
        order = list(font.getGlyphOrder())
        glyf, hmtx = font["glyf"], font["hmtx"]
        for code, (name, draw) in sorted(table.items()):
            pen = TTGlyphPen(None)
            draw(pen)
            glyph = pen.glyph()
            glyf[name] = glyph
            glyph.recalcBounds(glyf)
            hmtx[name] = (advance, glyph.xMin)
            order.append(name)
            for cmap in font["cmap"].tables:
                if cmap.isUnicode():
                    cmap.cmap[code] = name
        font.setGlyphOrder(order)
        glyf.glyphOrder = order
        font["maxp"].numGlyphs = len(order)
        if "post" in font and hasattr(font["post"], "extraNames"):
            font["post"].formatType = 2.0
    rename(font, family, postscript)
    font.save(target)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    source = source_font()
    derive(source, os.path.join(out, "Quorvalen.ttf"), "Quorvalen", "Quorvalen-Regular", True)
    derive(source, os.path.join(out, "guido2.ttf"), "Guido2", "Guido2-Regular", False)


if __name__ == "__main__":
    main()
