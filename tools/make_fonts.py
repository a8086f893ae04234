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
        import math

        def ring(radius, clockwise):
            points = [(mid_x + radius * math.cos(a), 550 + radius * math.sin(a))
                      for a in (2 * math.pi * k / 24 for k in range(24))]
            polygon(pen, [(round(x), round(y)) for x, y in (points[::-1] if clockwise else points)])
        ring(620, True)
        ring(520, False)
        question = glyphs[cmap[ord("?")]]
        scale = 0.7
        question.draw(TransformPen(pen, (scale, 0, 0, scale, mid_x - question.width * scale / 2, 150)))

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
