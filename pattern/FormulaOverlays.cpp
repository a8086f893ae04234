// The grid's formula overlays: dots and arcs from formulas to the cells they read, fading
// while the song plays, and short bursts of markers that tell what kind of formula ran on the
// row just reached.
#include "base/Video.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternUI.h"
#include "ui/IDrawContext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Qx {

using namespace GridY;

namespace {

// One burst state per cell of the largest pattern, stored channel by channel: cell (c, r) is at c
// * kRows + r.
constexpr int kContexts = PelornPatternUI::kChannels * PelornPatternUI::kRows;

// 255 x sin^2(pi i / 32): a rise and fall over 32 steps, twice.
const std::array<int, 65>& fadeTable()
{
    static const std::array<int, 65> table = [] {
        std::array<int, 65> t{};
        for (int i = 0; i <= 64; ++i) {
            const double s = std::sin(M_PI * i / 32.0);
            // The small addition keeps a product that lands a hair below a whole number from being
            // cut to the one beneath. Entry 8 is 127, entry 16 is 255 and entry 32 is 0 again.
            t[size_t(i)] = int(255.0 * s * s + 1e-9);
        }
        return t;
    }();
    return table;
}

// round(i^2 / 255): the line's alpha from its intensity.
const std::array<int, 256>& squareTable()
{
    // Squaring makes faint lines fainter still: 128 becomes 64, while 255 stays 255.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = int(std::lround(i * i / 255.0));
        return t;
    }();
    return table;
}

// A cell code packs row, subrow, channel and column into one byte each, from the highest byte
// down: 0x05020304 is row 5, subrow 2, channel 3, column 4. No part can be negative, so callers
// need to check upper bounds only.
int codeChannel(std::uint32_t code)
{
    return int(code >> 8 & 0xFF);
}
int codeRow(std::uint32_t code)
{
    return int(code >> 24);
}
int codeSubrow(std::uint32_t code)
{
    return int(code >> 16 & 0xFF);
}
int codeColumn(std::uint32_t code)
{
    return int(code & 0xFF);
}

// First and last cursor stop of the fields a formula column computes, with and without the
// channel's own instrument.
constexpr int kStops[2][10][2] = {
    {{0, 8}, {0, 1}, {2, 3}, {4, 5}, {4, 5}, {4, 5}, {6, 8}, {6, 6}, {7, 8}, {0, 0}},
    {{0, 6}, {0, 1}, {2, 2}, {2, 3}, {2, 3}, {2, 3}, {4, 6}, {4, 4}, {5, 6}, {0, 0}},
};

} // namespace

// Turns the first and last cell code into one pixel rectangle and answers whether they differ. pos
// receives the first cell. The pattern offset is not included, so the caller adds it. The first
// code's channel must already be in range, as it is used unclamped to find the master channel.
bool PelornPatternUI::DependencyToRect(Rect& out, Position& pos, const unsigned* codes,
                                       const CColumnSet& columns) const
{
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const bool range = codes[0] != codes[1];
    // A code can carry a column up to 255, but kStops has ten entries.
    const int column = std::clamp(codeColumn(codes[0]), 0, 9);
    pos = Position{};
    pos.channel = std::int16_t(codeChannel(codes[0]));
    pos.row = std::int16_t(codeRow(codes[0]));
    pos.subrow = std::int16_t(codeSubrow(codes[0]));
    const int master = masterOf(channels, pos.channel);
    // Picks the half of kStops for a master channel with its own instrument, where the later stops
    // move down: column 3 spans stops 4 to 5 without one and 2 to 3 with one.
    const int own = channels && channels[master].instrument != 0 ? 1 : 0;
    const bool panning = info.panningMode != 0;
    const bool horizontal = isHorizontal();
    // Finds a corner of a cursor stop. An extra of 0 gives its top left; 1 moves one character
    // right and one line down, to its far corner.
    auto place = [&](const Position& p, const CColumnSet& set, int stop, int& x, int& y, int extra) {
        const CColumnSet::StopPosition& at = set.position(stop, panning);
        x = info.getCellX(p, -1) + (at.x + extra) * (m.W + m.G);
        const int line = horizontal ? info.getCellY(p, -1) : lineY(info.lineList, p.row, p.subrow);
        y = line + (at.line + extra) * m.H;
    };
    place(pos, columns, kStops[own][column][0], out.left, out.top, 0);
    Position last = pos;
    const CColumnSet* lastSet = &columns;
    if (range) {
        last.channel = std::int16_t(std::clamp(codeChannel(codes[1]), 0, kChannels - 1));
        last.row = std::int16_t(codeRow(codes[1]));
        last.subrow = std::int16_t(codeSubrow(codes[1]));
        // The far corner is measured with the last channel's own column set, since its layout may
        // differ from the first one's.
        lastSet = &info.columns[last.channel];
    }
    place(last, *lastSet, kStops[own][column][1], out.right, out.bottom, 1);
    const int polyphony = channels ? channels[master].polyphony : 1;
    // On a master channel with several voices the rectangle grows to cover them all, by a line
    // each when horizontal and by four characters each otherwise. Three voices thus add eight
    // characters. Columns 1 and 9 keep their size.
    if (column != 9 && master == pos.channel && polyphony >= 2 && column != 1) {
        if (horizontal)
            out.bottom += (polyphony - 1) * m.H;
        else
            out.right += (polyphony - 1) * 4 * (m.W + m.G);
    }
    // Both stops of this column are 0, so the shift puts the rectangle on the character just
    // before the first stop.
    if (column == 9) {
        out.left -= m.W + m.G;
        out.right -= m.W + m.G;
    }
    return range;
}

// Each call merges the engine's new records into dependencyMap, draws every entry as a dot on the
// cells read and a line from the formula, and fades the entries while the song plays. The map
// lives on between calls, which is what makes the fade possible.
void PelornPatternUI::drawFormulaDependencies(IDrawContext* ctx, const Rect&)
{
    Pelorn* engine = editInfo->engine;
    if (!editor || !engine || !ctx) return;
    const PelornEditInfo& info = *editInfo;
    const bool light = lightTheme();
    const int M = std::max(info.charWidth, 1) / 4;
    Point offset;
    getPatternOffset(offset, 3, false);

    // While stopped nothing moves the parser's references on, so the grid does it itself.
    if (engine->playMode < 3) engine->collectDependencies();
    // Allocated on the first draw and reused after it.
    if (!takenDependencies)
        takenDependencies = std::make_unique<Formula::Context::Dependency[]>(Pelorn::kDependencies);
    const int taken = engine->takeDependencies(takenDependencies.get(), Pelorn::kDependencies);
    for (int i = 0; i < taken; ++i) {
        const Formula::Context::Dependency& d = takenDependencies[size_t(i)];
        // Keyed by the formula and the first cell it reads, so a repeated record finds its old
        // entry, replaces the range end and restarts the fade instead of adding a second line.
        Dependency& entry = dependencyMap[{d.formula[0], d.read[0]}];
        entry.end = d.read[1];
        entry.intensity = 128;
    }

    ctx->setLineColour(Theme::palette[15]);
    ctx->setFillColour(Theme::palette[15]);
    if (dependencyMap.empty()) {
        ctx->setLineWidth(1);
        return;
    }
    const int shadow = (3 - (light ? 1 : 0)) * M;
    const int length = pattern ? std::clamp(pattern->length(), 0, kRows) : 0;
    const bool playing = engine->playMode >= 4;
    // The fade is counted in draws: from 128, steps of 4 last 32 draws and steps of 8 last 16,
    // which evens out the time between frame rates.
    const int step = Video::FPS == 60.0 ? 4 : 8;

    // The iterator is moved by hand, because erasing an entry invalidates it and hands back the
    // next one.
    for (auto it = dependencyMap.begin(); it != dependencyMap.end();) {
        const std::uint32_t from = it->first.first, to = it->first.second;
        Dependency& entry = it->second;
        const std::uint32_t end = entry.end;
        // Records naming cells outside the pattern are dropped.
        const bool inside = codeChannel(from) < kChannels && codeChannel(to) < kChannels &&
                            codeChannel(end) < kChannels && codeRow(from) < length && codeRow(to) < length &&
                            codeRow(end) < length && codeChannel(to) <= codeChannel(end) &&
                            codeRow(to) <= codeRow(end);
        // Must come before the drawing below, which indexes the column sets and the reference mask
        // with these codes. Without a pattern the length is 0, so every record goes.
        if (!inside) {
            it = dependencyMap.erase(it);
            continue;
        }

        const int formulaChannel = codeChannel(from);
        ColourRGB colour = channelColour(channels, formulaChannel);
        if (pattern) {
            // An annotation that starts exactly on the formula wins, the last one if several do.
            // Failing that, the first one that contains the cell gives the colour.
            const Annotation* found = nullptr;
            for (const Annotation& a : pattern->annotations)
                if (a.start.channel == formulaChannel && a.start.row == codeRow(from)) found = &a;
            if (!found)
                for (const Annotation& a : pattern->annotations)
                    if (a.contains(formulaChannel, codeRow(from))) {
                        found = &a;
                        break;
                    }
            if (found) colour = found->colour;
        }
        if (colour == Theme::palette[7]) colour = Theme::palette[light ? 15 : 13];
        if (!light) colour = scale(colour, 1.333);

        // On a dark theme 128 doubles to the cap and gives full alpha, and 64 gives 64. On a light
        // theme the factor of 4 keeps the line at full alpha until the intensity falls below 64.
        const int A = squareTable()[size_t(std::min<std::uint32_t>(entry.intensity * (light ? 4 : 2), 255))];
        const ColourRGB half = withAlpha(colour, A / 2), full = withAlpha(colour, A);

        Rect source, target;
        Position at;
        const unsigned sourceCodes[2] = {from, from};
        DependencyToRect(source, at, sourceCodes, info.columns[formulaChannel]);
        const std::uint32_t bits =
            Formula::EXPRESSION2MASK[std::min(codeColumn(to), Formula::COLUMN_COUNT - 1)];
        // Marks the fields read in every cell of the range. The bits are added, so several
        // formulas that read different fields of one cell all keep their marks.
        if (_global)
            for (int c = codeChannel(to); c <= codeChannel(end); ++c)
                for (int r = codeRow(to); r <= codeRow(end); ++r)
                    _global->referencedMask[c][r] |= bits;
        const unsigned targetCodes[2] = {to, end};
        DependencyToRect(target, at, targetCodes, info.columns[codeChannel(to)]);
        for (Rect* r : {&source, &target}) {
            r->left += offset.x;
            r->right += offset.x;
            r->top += offset.y;
            r->bottom += offset.y;
        }
        const Point C{int(std::lround((target.left + target.right) / 2.0)),
                      int(std::lround((target.top + target.bottom) / 2.0))};
        // The dot's radius, half of its core and shadow together, rounded up. At a character width
        // of 8 on a dark theme, M is 2 and the shadow 6, giving 6.
        const int R = (3 * M + shadow + 1) / 2;
        // The line ends near the rim of the dot on the side facing the formula, and at its centre
        // when both are level. As y grows downwards, a target higher up is met from below.
        Point E{C.x, C.y};
        if (target.top < source.top)
            E.y = C.y + (R - M);
        else if (target.top > source.top)
            E.y = C.y - (R - M);
        // The line leaves the formula's rectangle from the edge or corner facing the target, or
        // from the middle on an axis where the two line up.
        Point S;
        if (source.left > target.left)
            S.x = source.left;
        else if (source.left < target.left)
            S.x = source.right;
        else
            S.x = int(std::lround((source.left + source.right) / 2.0));
        if (source.top < target.top)
            S.y = source.bottom;
        else if (source.top > target.top)
            S.y = source.top;
        else
            S.y = int(std::lround((source.top + source.bottom) / 2.0));
        // Unless the target is straight above or below, the line starts at half height, so that
        // the curve leaves from the side.
        if (S.x != C.x) S.y = int(std::lround((source.top + source.bottom) / 2.0));

        ctx->setFillColour(half);
        ctx->fillEllipse(Rect{C.x - R, C.y - R, C.x + R, C.y + R});

        // The wide, half-transparent shadow goes first, so that the thin line lies on top of it.
        for (int pass = 0; pass < 2; ++pass) {
            ctx->setLineWidth(pass == 0 ? shadow : M);
            ctx->setLineColour(pass == 0 ? half : full);
            // A curve would have no width here, so a straight line takes its place.
            if (S.x == E.x) {
                ctx->moveTo(S);
                ctx->lineTo(E);
            } else if (target.top != source.top) {
                // A quarter of the ellipse centred at (S.x, E.y) through S and E.
                const int rx = std::abs(E.x - S.x), ry = std::abs(E.y - S.y);
                const Rect oval{S.x - rx, E.y - ry, S.x + rx, E.y + ry};
                // The quarter depends on where the target lies. For one to the lower right, S is
                // straight above the centre and E straight right of it, which takes 270 to 360.
                if (E.x > S.x)
                    ctx->drawArc(oval, E.y > S.y ? 270.0f : 0.0f, E.y > S.y ? 360.0f : 90.0f);
                else
                    ctx->drawArc(oval, E.y > S.y ? 180.0f : 90.0f, E.y > S.y ? 270.0f : 180.0f);
            } else {
                // Level: a half ellipse one row high over the two cells.
                const int H = info.rowPixels();
                const int x0 = std::min(S.x, E.x), x1 = std::max(S.x, E.x);
                ctx->drawArc(Rect{x0, S.y - H, x1, S.y + H}, 0.0f, 180.0f);
            }
        }

        // Outside playback nothing fades, so the lines stay until a new record refreshes them or
        // their cells leave the pattern.
        if (playing) {
            entry.intensity =
                entry.intensity > std::uint32_t(step) ? entry.intensity - std::uint32_t(step) : 0;
            if (entry.intensity == 192) entry.intensity = 128;
        }
        if (entry.intensity < 1)
            it = dependencyMap.erase(it);
        else
            ++it;
    }
    ctx->setLineWidth(1);
}

// Works in three steps: the row just reached is scanned for formula characters, which set its
// cells' flags; the running bursts in view are drawn; then every burst's counter moves on.
void PelornPatternUI::drawFormulaContext(IDrawContext* ctx)
{
    if (!ctx || !pattern) return;
    if (!contexts) contexts = std::make_unique<Formula::CodeContext::Context[]>(kContexts);
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    Point offset;
    getPatternOffset(offset, 3, false);
    const Pelorn* engine = info.engine;
    const PelornPlayback* main = engine ? engine->playbacks.contexts[0] : nullptr;
    // Without a main playback the row is -1, which skips the scan.
    const int R = main ? main->row : -1;
    const int length = std::clamp(pattern->length(), 0, kRows);
    ctx->setFontColour(COLOUR_WHITE);
    auto context = [&](int c, int r) -> Formula::CodeContext::Context& {
        return contexts[size_t(c * kRows + r)];
    };

    const int first = std::max(info.scroll.x, 0);
    const int last = std::min({first + info.visibleX + 1, channelCount, kChannels});
    // Clearing the flag makes the scan run once per row reached, however many draws fall within
    // that row. It stays set while the row lies outside the pattern.
    if (_global && _global->rowReached && R >= 0 && R < length) {
        _global->rowReached = 0;
        for (int c = first; c < last; ++c) {
            Formula::CodeContext::Context& k = context(c, R);
            // Muting also ends a burst already running in this cell.
            if (_global->channels[c].muted()) {
                k.clear();
                continue;
            }
            std::uint32_t flags = 0;
            const PelornTrack* track = pattern->tracks.get(c);
            const PelornRow* row = track ? track->cell(R) : nullptr;
            if (row)
                for (auto* item = row->formula.list.head; item; item = item->next)
                    for (char ch : item->text) {
                        // Each kind of character sets its own bit, however often it occurs: a text
                        // with '=', '@' and '+' gives 2 + 8 + 16 = 26. A row with none gets 0,
                        // which the loops below pass over.
                        if (ch == '?') flags |= 1;
                        if (ch == '=') flags |= 2;
                        if (ch == '[') flags |= 4;
                        if (ch == '@') flags |= 8;
                        if (ch == '*' || ch == '+' || ch == '-' || ch == '/') flags |= 16;
                    }
            k.flags = flags;
            k.update(true);
        }
    }

    const auto& table = fadeTable();
    const bool down = _global && _global->concert;
    for (int c = first; c < last; ++c) {
        Position cell;
        cell.channel = std::int16_t(c);
        const int cellX = info.getCellX(cell, -1) + offset.x;
        for (int r = std::max(info.scroll.y, 0);
             r <= std::min(info.scroll.y + info.visibleY, length) && r < kRows; ++r) {
            const Formula::CodeContext::Context& k = context(c, r);
            const int t = int(k.counter);
            if (!k.flags || t == 0) continue;
            const int y = lineY(info.lineList, r, 0) + offset.y;
            // The margin of 100 pixels on each side leaves room for markers larger than the
            // character they sit on.
            Rect box{cellX + m.W + m.G - 100, y - 100, cellX + 2 * (m.W + m.G) + 100, y + m.H + 100};
            // Marker i joins once the counter reaches 4 * i, so the third appears at 8.
            for (int i = 0; i < int(k.text.size()) && 4 * i <= t; ++i) {
                // Each marker starts at size 17, reaches 32 after 8 steps and shrinks to 1 after
                // 24. The clamp keeps the table index within its 65 entries.
                const int size = 32 - table[size_t(std::clamp(t + 24 - 4 * i, 0, 64))] / 8;
                ctx->setFont("Quorvalen-Regular", size, 0);
                // The grey level falls from 255 to 0 over a marker's first 16 steps and climbs
                // back over the next 16.
                const int level = 255 - table[size_t(std::clamp(t - 4 * i, 0, 64))];
                ctx->setFontColour(ColourRGB(std::uint32_t(level) << 24 | std::uint32_t(level) << 16 |
                                             std::uint32_t(level) << 8));
                const char marker[2] = {k.text[size_t(i)], 0};
                ctx->drawString(marker, box, false, 9);
                // Further markers follow downwards, two lines apart, instead of to the right.
                if (down) {
                    box.top += 2 * m.H;
                    box.bottom += 2 * m.H;
                } else {
                    box.left += 2 * (m.W + m.G);
                    box.right += 2 * (m.W + m.G);
                }
            }
        }
    }

    // Covers all cells, not just those in view, so that a burst scrolled away still runs out. It
    // comes after the drawing, so a counter of 32 is still shown once before the next call clears
    // it.
    for (int i = 0; i < kContexts; ++i) {
        Formula::CodeContext::Context& k = contexts[size_t(i)];
        if (!k.flags) continue;
        if (k.counter < 32)
            ++k.counter;
        else
            k.clear();
    }
}

} // namespace Qx
