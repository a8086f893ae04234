/*
 * Shows a pop-up menu in a modal window and returns the path of the item chosen. The view is
 * measured with a throwaway cairo context, its corner is worked out from the anchor window or the
 * pointer, and then the modal loop feeds it keys, clicks and wheel steps. It lists one level at a
 * time: a path of item positions names the level, and a list of rows maps the lines shown to those
 * positions. The answer is the path left behind when the view is finished, empty for no choice.
 */
#include "platform/cocoa/X11Menu.h"

#include "platform/cocoa/X11Input.h"
#include "platform/cocoa/X11Modal.h"

#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Platform::Cocoa {

namespace {

constexpr double kRow = 22;
constexpr double kPad = 4;
constexpr int kMostRows = 30;

// Key codes of the window system's keyboard.
constexpr uint16_t kReturn = 36, kEnter = 76, kEscape = 53, kBackspace = 51;
constexpr uint16_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126;

bool selectable(const MenuItem& item)
{
    return !item.separator && !item.hidden && item.enabled;
}

class MenuView : public ModalView
{
public:
    // The frame is sized once, for the widest title and the longest level of the whole tree, so
    // entering a submenu does not resize the window. The font must be set before measuring, and
    // visible before enter(), whose move() scrolls by it.
    MenuView(const Menu& m, cairo_t* measure) : menu(m)
    {
        useModalFont(measure, false);
        double width = 160;
        size_t rows = 1;
        measureLevel(menu.items, measure, width, rows);
        visible = int(std::min<size_t>(rows, kMostRows));
        setFrame({0, 0, std::ceil(width), kRow * visible + 2 * kPad});
        enter({});
    }

    // Walks down from the top level, one submenu for each position in path. The positions count
    // hidden items too, so they index the menu's own vectors directly.
    const std::vector<MenuItem>& level() const
    {
        const std::vector<MenuItem>* items = &menu.items;
        for (int i : path)
            items = &(*items)[size_t(i)].submenu;
        return *items;
    }

    // The rows of the level shown: its items without the hidden ones, and a way back.
    void enter(MenuPath to)
    {
        path = std::move(to);
        rows.clear();
        if (!path.empty()) rows.push_back(-1);
        const std::vector<MenuItem>& items = level();
        for (size_t i = 0; i < items.size(); ++i)
            if (!items[i].hidden) rows.push_back(int(i));
        top = 0;
        // Starts above the first row, so that move(1) lands on the first row that can be chosen;
        // in a submenu that is the way back.
        current = -1;
        move(1);
        changed = true;
    }

    // Moves the highlight to the next row that can be chosen, passing over separators and disabled
    // items. It does not wrap: when only disabled rows follow, current stays where it was.
    void move(int step)
    {
        const int n = int(rows.size());
        for (int tried = 0, at = current; tried < n; ++tried) {
            const int next = std::clamp(at + step, 0, n - 1);
            if (next == at) break;
            at = next;
            if (rows[size_t(at)] < 0 || selectable(level()[size_t(rows[size_t(at)])])) {
                current = at;
                break;
            }
        }
        if (current >= 0) {
            if (current < top) top = current;
            // With 30 rows visible and current at 30, top becomes 1.
            if (current >= top + visible) top = current - visible + 1;
        }
        changed = true;
    }

    void activate(int row)
    {
        if (row < 0 || row >= int(rows.size())) return;
        if (rows[size_t(row)] < 0) {
            back();
            return;
        }
        const MenuItem& item = level()[size_t(rows[size_t(row)])];
        if (!selectable(item)) return;
        MenuPath to = path;
        to.push_back(rows[size_t(row)]);
        // An item flagged hasSubmenu opens even when its submenu is empty; the level then holds
        // the way back alone.
        if (item.hasSubmenu || !item.submenu.empty()) {
            enter(to);
            return;
        }
        chosen = to;
        finished = true;
    }

    void back()
    {
        if (path.empty()) return;
        MenuPath to = path;
        to.pop_back();
        enter(to);
    }

    bool mouseDown(const Event& e) override
    {
        // The conversion cuts toward zero, so the padding above the first row belongs to that row.
        // With top at 5, a click at y 50 gives (50 - 4) / 22 = 2.09, so row 7.
        activate(top + int((e.y - kPad) / kRow));
        return true;
    }

    bool scrollWheel(const Event& e) override
    {
        if (e.axis != 0) return true;
        const int most = std::max(0, int(rows.size()) - visible);
        // The highlight does not scroll along and may leave the view; the next arrow key brings it
        // back.
        top = std::clamp(top + (e.delta > 0 ? -3 : 3), 0, most);
        changed = true;
        return true;
    }

    bool keyDown(const Event& e) override
    {
        switch (e.keyCode) {
        case kUp:
            move(-1);
            break;
        case kDown:
            move(1);
            break;
        case kReturn:
        case kEnter:
        case kRight:
            activate(current);
            break;
        case kLeft:
        case kBackspace:
            back();
            break;
        case kEscape:
            cancel();
            break;
        default:
            break;
        }
        return true;
    }

    void cancel() override
    {
        chosen.clear();
        finished = true;
    }

    void paint(cairo_t* cr) const override
    {
        const double width = frame().width;
        cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
        cairo_paint(cr);
        useModalFont(cr, false);
        const std::vector<MenuItem>& items = level();
        for (int r = top; r < std::min(int(rows.size()), top + visible); ++r) {
            const double y = kPad + kRow * (r - top);
            if (rows[size_t(r)] < 0) {
                label(cr, r, y, width, "\xE2\x97\x82 Back", true, false, false);
                continue;
            }
            const MenuItem& item = items[size_t(rows[size_t(r)])];
            if (item.separator) {
                cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
                cairo_rectangle(cr, 6, y + kRow / 2, width - 12, 1);
                cairo_fill(cr);
                continue;
            }
            const std::string indent(size_t(std::clamp(item.indentation, 0, 8)) * 2, ' ');
            label(cr, r, y, width, indent + keyGlyphsAsText(item.title), item.enabled, item.checked,
                  item.hasSubmenu || !item.submenu.empty());
        }
        if (int(rows.size()) > visible) {
            // Where the shown rows sit in the level.
            const double h = frame().height - 2 * kPad;
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
            // With 40 rows, 30 visible and top at 10, h is 660: the bar starts 165 down and is 495
            // long, so it reaches the end.
            cairo_rectangle(cr, width - 4, kPad + h * top / double(rows.size()), 3,
                            h * visible / double(rows.size()));
            cairo_fill(cr);
        }
    }

    const Menu& menu;
    MenuPath path;
    MenuPath chosen;
    std::vector<int> rows; // item positions, -1 the way back
    int top = 0;
    int current = -1;
    int visible = 1;

private:
    static void measureLevel(const std::vector<MenuItem>& items, cairo_t* cr, double& width, size_t& rows)
    {
        // One more than the items, for the way back.
        rows = std::max(rows, items.size() + 1);
        for (const MenuItem& item : items) {
            // The 56 covers the 22 before the text and 34 after it, where the submenu arrow is
            // drawn 18 from the right edge.
            width = std::max(width, modalTextWidth(cr, keyGlyphsAsText(item.title)) +
                                        16.0 * std::clamp(item.indentation, 0, 8) + 56);
            if (!item.submenu.empty()) measureLevel(item.submenu, cr, width, rows);
        }
    }

    void label(cairo_t* cr, int row, double y, double width, const std::string& text, bool enabled,
               bool checked, bool more) const
    {
        const bool lit = row == current;
        if (lit) {
            cairo_set_source_rgb(cr, 0.20, 0.45, 0.85);
            cairo_rectangle(cr, 2, y, width - 4, kRow);
            cairo_fill(cr);
        }
        if (lit)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else if (enabled)
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        else
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        if (checked) {
            cairo_move_to(cr, 6, y + 16);
            cairo_show_text(cr, "\xE2\x9C\x93");
        }
        cairo_move_to(cr, 22, y + 16);
        cairo_show_text(cr, text.c_str());
        if (more) {
            cairo_move_to(cr, width - 18, y + 16);
            cairo_show_text(cr, "\xE2\x96\xB8");
        }
    }
};

struct Area
{
    double x = 0, y = 0, width = 0, height = 0;
};

// Where the menu opens on the screen: the anchor in the window, else the pointer; the window's
// area on the screen (none without an anchor) and the screen's size.
void origin(const char* display, const Menu& menu, uint32_t windowId, double& x, double& y, Area& window,
            Area& screenArea)
{
    // A connection just for these questions. xcb_connect() returns an object even on failure, so
    // it is disconnected either way; the outputs then keep what the caller set.
    xcb_connection_t* c = xcb_connect(display && *display ? display : nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        bool placed = false;
        if (screen && menu.anchored && windowId != 0) {
            // The geometry's own position is relative to the parent, which may be a window
            // manager's frame, so the place on the screen comes from translating the corner to the
            // root.
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, windowId), nullptr);
            xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, windowId, screen->root, 0, 0), nullptr);
            if (g && t) {
                window = Area{double(t->dst_x), double(t->dst_y), double(g->width), double(g->height)};
                x = window.x + std::round(menu.x);
                y = window.y + std::round(menu.y);
                placed = true;
            }
            std::free(g);
            std::free(t);
        }
        // Also taken when the anchor window gave no answer; window then stays empty and the menu
        // counts as one at the pointer.
        if (screen && !placed)
            if (xcb_query_pointer_reply_t* r =
                    xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr)) {
                x = r->root_x;
                y = r->root_y;
                std::free(r);
            }
        if (screen)
            screenArea = Area{0, 0, double(screen->width_in_pixels), double(screen->height_in_pixels)};
    }
    xcb_disconnect(c);
}

// A menu w × h with its corner at (x, y) moves in to lie inside the area where it fits there.
void placeMenu(double& x, double& y, double w, double h, const Area& area)
{
    // The test also keeps the clamp's upper bound from falling below its lower one.
    if (area.width >= w) x = std::clamp(x, area.x, area.x + area.width - w);
    if (area.height >= h) y = std::clamp(y, area.y, area.y + area.height - h);
}

// A menu without room below its opening point opens upward, from the top of the item it opens
// below, where there is room above; one at the pointer without room to its right opens leftward.
// Moved in, it would put an entry under the pointer or over its item.
void openAway(double& x, double& y, double w, double h, double itemHeight, bool atPointer, const Area& area)
{
    if (area.height <= 0) return;
    // With y at 700, an item 20 high, a menu 250 high and an area from 0 to 800, the menu would
    // end at 950, so it goes to 700 - 20 - 250 = 430 and ends at 680, the item's top.
    const double up = y - itemHeight - h;
    if (y + h > area.y + area.height && up >= area.y) y = up;
    if (atPointer && area.width > 0 && x + w > area.x + area.width && x - w >= area.x) x -= w;
}

} // namespace

MenuPath runMenuWindow(const Menu& menu, const char* display, std::string& error, uint32_t window)
{
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    MenuView view(menu, measure);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    double x = 0, y = 0;
    Area inside, screen;
    origin(display, menu, window, x, y, inside, screen);
    // The whole menu in its window where it fits and on the screen: one opened near an edge
    // moves in from it.
    const double w = view.frame().width, h = view.frame().height;
    const bool atPointer = inside.width <= 0;
    // Must come before placeMenu(): once slid in, the menu would fit, and this would leave it
    // lying over its item.
    openAway(x, y, w, h, atPointer ? 0.0 : std::max(0.0, menu.itemHeight), atPointer,
             atPointer ? screen : inside);
    placeMenu(x, y, w, h, inside);
    // The screen is applied last and so wins over the window. The inner max keeps the range valid
    // for a menu larger than the screen, which then starts at 0.
    if (screen.width > 0) x = std::clamp(x, 0.0, std::max(0.0, screen.width - w));
    if (screen.height > 0) y = std::clamp(y, 0.0, std::max(0.0, screen.height - h));
    view.setFrame({x, y, w, h});
    if (!runModalView(view, "Menu", display, error)) return {};
    return view.chosen;
}

} // namespace Platform::Cocoa
