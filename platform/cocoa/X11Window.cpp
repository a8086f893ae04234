/*
 * Runs one window of the window system on an X server. Opening it connects, reads the key map,
 * creates the X window and hooks the connection to the run loop; pumping then turns server events
 * into view events, size changes and clipboard answers. Drawing goes the other way: views paint
 * into a back buffer, which is compared with a copy of what the window shows, and the rectangles
 * that differ are sent. Events read while something else is awaited are set aside and handled
 * later in order. The state leaves open once, for closed or failed, and does not return.
 */
#include "platform/cocoa/X11Window.h"

#include "platform/cocoa/Application.h"
#include "platform/cocoa/BackingStore.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Pasteboard.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/Window.h"
#include "platform/cocoa/X11Input.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <vector>

namespace Platform::Cocoa {

namespace {

// Positions in both kAtomNames and Impl::atoms: a new entry goes at the same place in both lists,
// before kAtomCount.
enum Atom
{
    kProtocols,
    kDeleteWindow,
    kNetWmName,
    kUtf8String,
    kNetWmState,
    kNetWmStateFullScreen,
    kClipboard,
    kTargets,
    kText,
    kSelectionProperty,
    kNetActiveWindow,
    kNetSupportingWmCheck,
    kAtomCount,
};
constexpr const char* kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "CLIPBOARD",
    "TARGETS",
    "TEXT",
    "QX_SELECTION",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
};

// Glyphs of the X cursor font.
constexpr uint16_t kGlyphLeftPointer = 68;
constexpr uint16_t kGlyphPlus = 90;
// How long a paste waits for the program that owns the clipboard.
constexpr int kSelectionWaitMs = 300;

// A half-open pixel rectangle: x1 and y1 lie just outside it, so equal edges mean empty.
struct Rect
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add(int x, int y, int w, int h)
    {
        if (w <= 0 || h <= 0) return;
        // An empty rectangle is replaced, not extended; otherwise its corner at (0, 0) would be
        // pulled into the union.
        if (empty()) {
            *this = {x, y, x + w, y + h};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + w);
        y1 = std::max(y1, y + h);
    }
    // A rectangle wholly outside ends up empty: 900 to 950 in a width of 800 becomes 800 to 800.
    void clampTo(int w, int h)
    {
        x0 = std::clamp(x0, 0, w);
        x1 = std::clamp(x1, 0, w);
        y0 = std::clamp(y0, 0, h);
        y1 = std::clamp(y1, 0, h);
    }
};

// cairo needs the visual's full description, but the screen names its root visual by number only,
// so the depths are searched for it. Null makes open() fail.
xcb_visualtype_t* visualOf(xcb_screen_t* screen)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) return v.data;
    return nullptr;
}

} // namespace

// Owns the connection, the surfaces, the key translator and the events set aside. The Window is
// only borrowed, and the pointer to it is null after DesktopWindow::close() or dismiss().
struct DesktopWindow::Impl
{
    Window* window = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t id = 0;
    xcb_atom_t atoms[kAtomCount] = {};
    // The picture drawn: only what the views marked is drawn anew.
    std::unique_ptr<BackingStore> back;
    // Draws straight into the X window; its size has to be told to cairo after each resize.
    cairo_surface_t* front = nullptr;
    // What the window shows: a repaint is compared with it, so only what changed goes out.
    cairo_surface_t* shown = nullptr;
    int width = 1, height = 1;
    long lastDrawn = 0;
    // Rectangles still to copy to the window: what a repaint changed, and what the server
    // exposed.
    std::vector<Rect> damage;
    long lastCopied = 0;
    State current = State::Open;
    std::string why;
    RunLoop::SourceId source = 0;
    xkb_context* xkb = nullptr;
    int32_t keyboard = -1;
    // The event code the server gave the XKB extension; 0 without it, which handle() tests for.
    uint8_t xkbEvent = 0;
    std::unique_ptr<KeyTranslator> keys;
    ClickCounter clicks;
    // Set while the window system follows a size the server gave, so it is not sent back.
    bool fromServer = false;
    // Starts at -1 so that the first updateCursor() sets a cursor.
    int cursor = -1;
    xcb_cursor_t cursors[2] = {};
    // The pasteboard's change count last seen, and the text this window offers as CLIPBOARD.
    int pasteboardChange = -1;
    bool ownsClipboard = false;
    std::string clipboardText;
    // The title the server has; the window system's title is sent again when it changes.
    std::string title;
    // Events read while waiting for something else, owned here until pump() handles them or the
    // destructor frees them.
    std::deque<xcb_generic_event_t*> deferred;
    // The window's observer outlives this; it reaches it through this handle, cleared on going.
    std::shared_ptr<Impl*> live = std::make_shared<Impl*>(this);

    ~Impl()
    {
        *live = nullptr;
        // The source's callback holds a bare pointer to the DesktopWindow, so it has to go before
        // the object does.
        if (source) RunLoop::main().removeSource(source);
        for (xcb_generic_event_t* e : deferred)
            std::free(e);
        back.reset();
        if (shown) cairo_surface_destroy(shown);
        // cairo keeps what it made for a connection (its graphics contexts, the screen) until
        // the device is finished, found again by the connection's address: a later connection
        // at the same address would draw with the closed one's resources, or not at all.
        cairo_device_t* device = front ? cairo_device_reference(cairo_surface_get_device(front)) : nullptr;
        if (front) cairo_surface_destroy(front);
        if (device) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
        keys.reset();
        if (xkb) xkb_context_unref(xkb);
        // Comes last, because finishing the cairo device may still use the connection.
        if (connection) xcb_disconnect(connection);
    }

    // The first reason stands: later errors, and errors after closing, change nothing.
    void fail(const std::string& reason)
    {
        if (current != State::Open) return;
        current = State::Failed;
        why = reason;
    }

    void setProperty(xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count, const void* data)
    {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, type, format, count, data);
    }

    void setTitle(const std::string& text)
    {
        title = text;
        setProperty(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(text.size()), text.data());
        setProperty(atoms[kNetWmName], atoms[kUtf8String], 8, uint32_t(text.size()), text.data());
    }

    void setSizeHints(bool resizable)
    {
        // WM_NORMAL_HINTS: flags, four obsolete fields, minimum, maximum, increments, aspects,
        // base size and gravity.
        uint32_t hints[18] = {};
        hints[0] = 1 | 8; // user position, program size
        hints[5] = resizable ? 1 : uint32_t(width);
        hints[6] = resizable ? 1 : uint32_t(height);
        // 16 announces a minimum size and 32 a maximum. With both equal to the current size, as
        // 400 x 300 and 400 x 300, the window manager is asked to keep the window at that size.
        hints[0] |= 16;
        if (!resizable) {
            hints[0] |= 32;
            hints[7] = uint32_t(width);
            hints[8] = uint32_t(height);
        }
        setProperty(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }

    // A width and height the screen can hold: at least 1, at most the screen.
    void clampSize(int& w, int& h) const
    {
        w = std::clamp(w, 1, std::max<int>(1, screen->width_in_pixels));
        h = std::clamp(h, 1, std::max<int>(1, screen->height_in_pixels));
    }

    // The buffers change size together, because damageChanges() reads the new picture and the
    // shown copy with one stride.
    void resizeBuffers(int w, int h)
    {
        width = w;
        height = h;
        back->setSize(w, h);
        if (shown) cairo_surface_destroy(shown);
        shown = nullptr; // the next repaint goes out whole
        cairo_xcb_surface_set_size(front, w, h);
    }

    void addDamage(int x, int y, int w, int h)
    {
        Rect r;
        r.add(x, y, w, h);
        // What lies outside the current size is cut off: 790 to 810 in a width of 800 becomes 790
        // to 800, and a rectangle with nothing left is dropped.
        r.clampTo(width, height);
        if (r.empty()) return;
        // A flood of exposures is one rectangle around them all.
        if (damage.size() >= 64) {
            for (const Rect& d : damage)
                r.add(d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
            damage.clear();
        }
        damage.push_back(r);
    }

    // Compares the tiles of the new picture that the repaint reached with the picture shown and
    // marks the tiles that differ; the changed tiles of one band of rows go out as one rectangle.
    void damageChanges(const NSRect& drawn)
    {
        // There is nothing to compare with at the start and after a resize, so the whole window
        // goes out and present() fills the new copy.
        if (!shown) {
            shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
            addDamage(0, 0, width, height);
            return;
        }
        constexpr int kTile = 64;
        cairo_surface_t* picture = back->surface();
        const uint8_t* now = cairo_image_surface_get_data(picture);
        const uint8_t* was = cairo_image_surface_get_data(shown);
        // One stride serves both pictures, so they must have the same width and four bytes a
        // pixel.
        const int stride = cairo_image_surface_get_stride(picture);
        // Rounds down to the tile grid: a repaint that starts at x 100 is compared from 64.
        const int left = int(drawn.x) / kTile * kTile, top = int(drawn.y) / kTile * kTile;
        const int right = std::min(width, int(std::ceil(drawn.x + drawn.width)));
        const int bottom = std::min(height, int(std::ceil(drawn.y + drawn.height)));
        for (int y0 = top; y0 < bottom; y0 += kTile) {
            const int rows = std::min(kTile, height - y0);
            int first = -1, last = -1;
            for (int x0 = left; x0 < right; x0 += kTile) {
                const size_t bytes = size_t(std::min(kTile, width - x0)) * 4;
                bool same = true;
                // Stops at the first row that differs; only tiles that are unchanged are read in
                // full.
                for (int y = y0; y < y0 + rows && same; ++y) {
                    const size_t at = size_t(y) * size_t(stride) + size_t(x0) * 4;
                    same = std::memcmp(now + at, was + at, bytes) == 0;
                }
                if (same) continue;
                if (first < 0) first = x0;
                last = std::min(width, x0 + kTile);
            }
            // With the tiles at 64 and 256 changed, first is 64 and last is 320: the unchanged
            // tiles between them go out too, in exchange for a single rectangle per band.
            if (first >= 0) addDamage(first, y0, last - first, rows);
        }
    }

    // Copies the damaged rectangles of the back buffer to the window and to what it shows.
    void present()
    {
        // Reset before the early return, so lastCopiedPixels() gives 0 when nothing went out.
        lastCopied = 0;
        if (damage.empty()) return;
        cairo_t* cr = cairo_create(front);
        cairo_t* keep = shown ? cairo_create(shown) : nullptr;
        for (const Rect& r : damage) {
            cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
            // The same rectangles go into the shown copy, exposed ones included. If one were left
            // out, a later comparison would judge by pixels the window does not have.
            if (keep) cairo_rectangle(keep, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
            // Overlapping rectangles count twice here, although the clip joins them and paints the
            // overlap once.
            lastCopied += long(r.x1 - r.x0) * (r.y1 - r.y0);
        }
        for (cairo_t* c : {cr, keep}) {
            if (!c) continue;
            cairo_clip(c);
            // Replaces the pixels instead of blending, so parts of the picture that are not opaque
            // do not mix with what was there before.
            cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(c, back->surface(), 0, 0);
            cairo_paint(c);
            cairo_destroy(c);
        }
        cairo_surface_flush(front);
        if (shown) cairo_surface_mark_dirty(shown);
        damage.clear();
    }

    // Full screen is the window manager's to grant, so this is a request sent to the root window,
    // under the event masks a window manager listens with.
    void sendFullScreen(bool on)
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = id;
        m.type = atoms[kNetWmState];
        m.data.data32[0] = on ? 1 : 0; // add or remove
        m.data.data32[1] = atoms[kNetWmStateFullScreen];
        m.data.data32[3] = 1; // from a normal program
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(connection);
    }

    // The window system changed the window: the server follows.
    void observe(WindowNotification n)
    {
        // takeDown() leaves the open state before it closes the Window, so notifications from that
        // closing end here.
        if (current != State::Open) return;
        if (n == WindowNotification::DidEnterFullScreen || n == WindowNotification::DidExitFullScreen) {
            sendFullScreen(n == WindowNotification::DidEnterFullScreen);
            return;
        }
        if (fromServer) return;
        const NSRect r = window->contentRect();
        int w = int(r.width), h = int(r.height);
        clampSize(w, h);
        const uint32_t size[2] = {uint32_t(w), uint32_t(h)};
        // This only asks. The buffers, width and height change when the server's configure event
        // arrives with the size it really gave.
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(connection);
    }

    // Runs at each display() but talks to the server only when the shape changes. Each of the two
    // cursors is created on first use and then kept for the life of the connection.
    void updateCursor()
    {
        const int wanted = inputState().cursor == kCursorDragCopy ? 1 : 0;
        if (wanted == cursor) return;
        cursor = wanted;
        if (!cursors[wanted]) {
            const xcb_font_t font = xcb_generate_id(connection);
            xcb_open_font(connection, font, 6, "cursor");
            cursors[wanted] = xcb_generate_id(connection);
            const uint16_t glyph = wanted ? kGlyphPlus : kGlyphLeftPointer;
            // In the X cursor font a shape's mask is the glyph after it, hence glyph + 1. The
            // colours are a black foreground on white.
            xcb_create_glyph_cursor(connection, cursors[wanted], font, font, glyph, uint16_t(glyph + 1), 0, 0,
                                    0, 0xFFFF, 0xFFFF, 0xFFFF);
            // The cursor stays usable without the font it was made from.
            xcb_close_font(connection, font);
        }
        xcb_change_window_attributes(connection, id, XCB_CW_CURSOR, &cursors[wanted]);
    }

    // Text newly copied into the general pasteboard becomes the CLIPBOARD selection.
    void offerPasteboard()
    {
        Pasteboard& board = Pasteboard::general();
        const int change = board.changeCount();
        if (change == pasteboardChange) return;
        pasteboardChange = change;
        std::string text;
        if (!board.data(Pasteboard::kTypeString, text)) return;
        // Other programs are answered from this copy, whatever happens to the pasteboard in the
        // meantime.
        clipboardText = text;
        xcb_set_selection_owner(connection, id, atoms[kClipboard], XCB_CURRENT_TIME);
        ownsClipboard = true;
    }

    // Text another program holds as CLIPBOARD comes into the general pasteboard, so that a
    // paste in the editor reads it.
    void fetchClipboard()
    {
        // While this window owns the selection, the request would come back to this same
        // connection, where the loop below only sets it aside: the wait would run out unanswered.
        if (ownsClipboard) return;
        auto* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atoms[kClipboard]), nullptr);
        const bool someone = owner && owner->owner != XCB_NONE;
        std::free(owner);
        if (!someone) return;
        // The owner writes the text into the named property of this window and then sends a notify
        // event, which the loop waits for.
        xcb_convert_selection(connection, id, atoms[kClipboard], atoms[kUtf8String],
                              atoms[kSelectionProperty], XCB_CURRENT_TIME);
        xcb_flush(connection);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSelectionWaitMs);
        // Sleeps in poll() for the time that is left, so an owner that does not answer costs about
        // 300 ms and the pasteboard stays as it was.
        for (;;) {
            xcb_generic_event_t* e = xcb_poll_for_event(connection);
            if (!e) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0 || xcb_connection_has_error(connection)) return;
                pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
                ::poll(&p, 1, int(left));
                continue;
            }
            // The top bit marks an event sent by another client, as a selection answer usually is,
            // so it is masked off before comparing.
            if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) {
                deferred.push_back(e); // handled after the paste, in order
                continue;
            }
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            // No property means the owner refused or cannot supply UTF-8.
            const bool got = n->property != XCB_NONE;
            std::free(e);
            if (!got) return;
            // The length counts units of four bytes, so 1 << 22 allows 16 MiB. The 1 after the
            // connection asks the server to delete the property once it has been read to the end.
            auto* reply =
                xcb_get_property_reply(connection,
                                       xcb_get_property(connection, 1, id, atoms[kSelectionProperty],
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 22),
                                       nullptr);
            if (reply) {
                const std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                                       size_t(xcb_get_property_value_length(reply)));
                Pasteboard& board = Pasteboard::general();
                board.clearContents();
                board.setData(Pasteboard::kTypeString, text);
                // Recorded so that offerPasteboard() does not take this text for a new copy and
                // claim the clipboard with it.
                pasteboardChange = board.changeCount();
                std::free(reply);
            }
            return;
        }
    }

    // Replies with a notify event in each case. Its property stays XCB_NONE, a refusal, unless the
    // data has been written first: the requestor reads the property as soon as the event tells it
    // to.
    void answerSelection(const xcb_selection_request_event_t& r)
    {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = XCB_NONE;
        // Older clients may name no property; by the selection convention the target's atom is
        // then used in its place.
        const xcb_atom_t property = r.property != XCB_NONE ? r.property : r.target;
        if (r.selection == atoms[kClipboard] && ownsClipboard) {
            // TARGETS asks which forms are on offer. The list has to agree with the branch that
            // follows: a form named here but not handled there would be refused when asked for.
            if (r.target == atoms[kTargets]) {
                const xcb_atom_t targets[] = {atoms[kTargets], atoms[kUtf8String], XCB_ATOM_STRING,
                                              atoms[kText]};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM,
                                    32, 4, targets);
                n.property = property;
            } else if (r.target == atoms[kUtf8String] || r.target == XCB_ATOM_STRING ||
                       r.target == atoms[kText]) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, r.requestor, property,
                                    r.target == XCB_ATOM_STRING ? xcb_atom_t(XCB_ATOM_STRING)
                                                                : atoms[kUtf8String],
                                    8, uint32_t(clipboardText.size()), clipboardText.data());
                n.property = property;
            }
        }
        xcb_send_event(connection, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&n));
    }

    View* root() const { return window->contentView(); }

    // Keys read through the server's key map as it is now.
    void reloadKeys()
    {
        if (!xkb || keyboard < 0) return;
        // If the map cannot be read, the old translator stays in use. A new one starts without the
        // dead key the old one may have been holding.
        if (xkb_keymap* map =
                xkb_x11_keymap_new_from_device(xkb, connection, keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
            keys = std::make_unique<KeyTranslator>(map);
            xkb_keymap_unref(map);
        }
    }

    void handle(xcb_generic_event_t* e)
    {
        // The server assigns this code at run time, so it cannot be a case of the switch. The XKB
        // events share the one code, and their second byte tells the kinds apart.
        if (xkbEvent && (e->response_type & 0x7F) == xkbEvent) {
            // Another program changed the key map: keys read through the new one from the next
            // press on.
            const uint8_t kind = reinterpret_cast<const uint8_t*>(e)[1];
            if (kind == XCB_XKB_MAP_NOTIFY || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY) reloadKeys();
            return;
        }
        switch (e->response_type & 0x7F) {
        // Errors of unchecked requests arrive in the event stream as type 0.
        case 0: {
            const auto* error = reinterpret_cast<xcb_generic_error_t*>(e);
            char text[160];
            std::snprintf(text, sizeof text, "X error %u (request %u) on resource 0x%x",
                          unsigned(error->error_code), unsigned(error->major_code),
                          unsigned(error->resource_id));
            // An error about the window itself ends it; others are reported and passed by.
            if (error->resource_id == id)
                fail(text);
            else
                std::fprintf(stderr, "%s\n", text);
            break;
        }
        case XCB_EXPOSE: {
            const auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
            // Only noted here. The next present() copies the pixels from the back buffer, and no
            // view has to draw for it.
            addDamage(x->x, x->y, x->width, x->height);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
            if (c->window != id) break;
            int w = c->width, h = c->height;
            clampSize(w, h);
            // Moves arrive as this event too; with the size unchanged they touch nothing.
            if (w != width || h != height) {
                resizeBuffers(w, h);
                fromServer = true;
                window->setContentSize(w, h);
                fromServer = false;
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            // The server gives the keyboard only to a viewable window, so the request waits for
            // the window to be mapped.
            if (reinterpret_cast<xcb_map_notify_event_t*>(e)->window == id) takeFocus();
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == id) {
                fail("the window was destroyed by another program");
                // Cleared so that a later takeDown() does not ask the server to destroy a window
                // that is gone, and display() stops drawing to it.
                id = 0;
            }
            break;
        case XCB_MAPPING_NOTIFY:
            if (reinterpret_cast<xcb_mapping_notify_event_t*>(e)->request == XCB_MAPPING_KEYBOARD)
                reloadKeys();
            break;
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
            const bool down = (e->response_type & 0x7F) == XCB_KEY_PRESS;
            // A paste shortcut reads the pasteboard: bring in what another program copied.
            if (down && (k->state & (4 | 64))) fetchClipboard();
            // Sent after the fetch, so that a view which pastes in its handler finds the new text.
            sendEvent(root(), keys->translate(down, k->detail, k->state));
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
            const bool press = (e->response_type & 0x7F) == XCB_BUTTON_PRESS;
            // Presses of the three buttons advance the click count. A release carries the count of
            // the last press, so both halves of a double-click say 2.
            const int count = press && b->detail <= 3
                                  ? clicks.press(b->detail, b->time, b->event_x, b->event_y)
                                  : std::max(1, lastCount);
            if (press && b->detail <= 3) lastCount = count;
            Event out;
            if (buttonEvent(press, b->detail, b->state, b->event_x, b->event_y, count, out))
                sendEvent(root(), out);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
            sendEvent(root(), motionEvent(m->state, m->event_x, m->event_y));
            break;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            const auto* c = reinterpret_cast<xcb_enter_notify_event_t*>(e);
            // Only the pointer's position is recorded; the views are sent no event.
            setMouseLocation(c->event_x, c->event_y);
            break;
        }
        case XCB_FOCUS_IN:
            window->makeKeyAndOrderFront();
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == atoms[kProtocols] && m->data.data32[0] == atoms[kDeleteWindow]) {
                window->performClose();
                // The Window may stay open after performClose(), so the X window is taken down
                // only if it did close.
                if (window->isClosed()) takeDown();
            }
            break;
        }
        case XCB_SELECTION_REQUEST:
            answerSelection(*reinterpret_cast<xcb_selection_request_event_t*>(e));
            break;
        case XCB_SELECTION_CLEAR:
            // Another program has copied something; from here on fetchClipboard() asks for its
            // text.
            if (reinterpret_cast<xcb_selection_clear_event_t*>(e)->selection == atoms[kClipboard])
                ownsClipboard = false;
            break;
        default:
            break;
        }
    }

    // A window that opens (the editor, a question it asks) takes the keyboard, as a person
    // expects: through the window manager when one runs, else from the server itself, falling
    // back to the window under the pointer once it goes.
    void takeFocus()
    {
        xcb_get_property_reply_t* check =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, screen->root, atoms[kNetSupportingWmCheck],
                                                    XCB_ATOM_WINDOW, 0, 1),
                                   nullptr);
        // A window manager that follows the convention keeps a window id in this property on the
        // root. The id has 32 bits, so fewer than four bytes mean that none has announced itself.
        const bool managed = check && xcb_get_property_value_length(check) >= 4;
        std::free(check);
        if (managed) {
            xcb_client_message_event_t m{};
            m.response_type = XCB_CLIENT_MESSAGE;
            m.format = 32;
            m.window = id;
            m.type = atoms[kNetActiveWindow];
            m.data.data32[0] = 1; // from a normal program
            xcb_send_event(connection, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&m));
        } else {
            // A window that is no longer viewable when the server reads this cannot take the
            // keyboard; that is no fault of the window, so the error is let go.
            const xcb_void_cookie_t asked =
                xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
            // The checked form keeps the error out of the event stream. There handle() would find
            // this window's id in it and mark the window as failed.
            xcb_discard_reply(connection, asked.sequence);
        }
        xcb_flush(connection);
    }

    // The common end for close(), dismiss() and a close asked for by the window manager. A second
    // call finds id at 0 and sends the server nothing.
    void takeDown()
    {
        if (id && connection && !xcb_connection_has_error(connection)) {
            xcb_destroy_window(connection, id);
            xcb_flush(connection);
        }
        id = 0;
        // Changed before the Window is closed below, so that observe() ignores the notifications
        // this causes. A failed state is kept.
        if (current == State::Open) current = State::Closed;
        if (window && !keepWindow && !window->isClosed()) window->close();
    }

    // Set by dismiss(): the X window goes while the Window stays open.
    bool keepWindow = false;

    // The click count of the last press, handed to the release that follows it.
    int lastCount = 1;
};

DesktopWindow::DesktopWindow(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

DesktopWindow::~DesktopWindow()
{
    // Going away while open closes the Window as well, unless dismiss() came first. After a
    // failure the Window is left as it is, and the X window goes with the connection.
    if (impl->current == State::Open) close();
}

// A failure returns null with the reason in error; the Impl built so far then releases what it
// holds, so the early returns need no clean-up of their own.
std::unique_ptr<DesktopWindow> DesktopWindow::open(Window& window, const std::string& title, Painter painter,
                                                   const char* display, std::string& error)
{
    std::string name = display && *display ? display : "";
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env) {
            error = "cannot open the display (DISPLAY is not set)";
            return nullptr;
        }
        name = env;
    }
    auto impl = std::make_unique<Impl>();
    impl->window = &window;
    impl->back = std::make_unique<BackingStore>(std::move(painter));
    int screenNumber = 0;
    impl->connection = xcb_connect(name.c_str(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
    // the destructor still disconnects the object.
    if (xcb_connection_has_error(impl->connection)) {
        error = "cannot open the display \"" + name + "\"";
        return nullptr;
    }
    xcb_connection_t* c = impl->connection;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name may end in a screen number: for ":0.1" this steps once, to the second
    // screen.
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    impl->screen = roots.data;
    xcb_visualtype_t* visual = impl->screen ? visualOf(impl->screen) : nullptr;
    if (!visual) {
        error = "the display \"" + name + "\" has no usable screen";
        return nullptr;
    }
    Screen::main().setFrame(
        {0, 0, double(impl->screen->width_in_pixels), double(impl->screen->height_in_pixels)});

    xcb_intern_atom_cookie_t cookies[kAtomCount];
    // The requests all go out before the first reply is read, so the twelve names cost about one
    // round trip instead of twelve.
    for (int a = 0; a < kAtomCount; ++a)
        cookies[a] = xcb_intern_atom(c, 0, uint16_t(std::strlen(kAtomNames[a])), kAtomNames[a]);
    for (int a = 0; a < kAtomCount; ++a)
        if (auto* reply = xcb_intern_atom_reply(c, cookies[a], nullptr)) {
            impl->atoms[a] = reply->atom;
            std::free(reply);
        }

    // The server's key map, with key repeats that come as presses alone.
    impl->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    // Without the extension keymap stays null and keyboard stays -1: keys type nothing, and
    // reloadKeys() does nothing.
    if (impl->xkb && xkb_x11_setup_xkb_extension(
                         c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &impl->xkbEvent, nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        impl->keyboard = device;
        if (device >= 0) {
            keymap = xkb_x11_keymap_new_from_device(impl->xkb, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
            // Otherwise the server would send a release before each repeated press of a held key.
            const uint32_t repeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            std::free(xcb_xkb_per_client_flags_reply(
                c, xcb_xkb_per_client_flags(c, xcb_xkb_id_t(device), repeat, repeat, 0, 0, 0), nullptr));
            // Told when another program changes the key map (a typing tool maps a spare key to
            // the character it types), so keys read through the map the server uses.
            const uint16_t changes = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
            xcb_xkb_select_events(c, xcb_xkb_device_spec_t(device), changes, 0, changes, parts, parts,
                                  nullptr);
        }
    }
    // Made even without a key map, because handle() uses keys without a test. The translator takes
    // its own reference to the map, so the one held here is dropped next.
    impl->keys = std::make_unique<KeyTranslator>(keymap);
    if (keymap) xkb_keymap_unref(keymap);

    const NSRect r = window.contentRect();
    int w = int(r.width), h = int(r.height);
    impl->clampSize(w, h);
    impl->id = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                            XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE |
                            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The values must stand in the order of their mask bits, the back pixel before the event mask.
    const uint32_t values[2] = {impl->screen->black_pixel, events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, impl->id, impl->screen->root, int16_t(r.x), int16_t(r.y),
                      uint16_t(w), uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, impl->screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // Set before setSizeHints(), which takes the size of a fixed window from them.
    impl->width = w;
    impl->height = h;
    window.setTitle(title);
    impl->setTitle(title);
    static const char kClass[] = "qxhost\0Quorvalen";
    // sizeof counts the closing null too: the property holds two strings, each ended by a null.
    impl->setProperty(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    impl->setProperty(impl->atoms[kProtocols], XCB_ATOM_ATOM, 32, 1, &impl->atoms[kDeleteWindow]);
    impl->setSizeHints((window.styleMask() & kWindowResizable) != 0);
    impl->front = cairo_xcb_surface_create(c, impl->id, visual, w, h);
    impl->back->setSize(w, h);
    // Mapped after the properties are set, so that a window manager finds the title, the size
    // hints and the close protocol when it first sees the window.
    xcb_map_window(c, impl->id);
    impl->updateCursor();
    xcb_flush(c);
    if (xcb_connection_has_error(c)) {
        error = "the display \"" + name + "\" closed the connection";
        return nullptr;
    }
    std::unique_ptr<DesktopWindow> desktop(new DesktopWindow(std::move(impl)));
    Impl* self = desktop->impl.get();
    DesktopWindow* owner = desktop.get();
    // Two things can be gone when the Window notifies: the Impl, which clears the handle, or only
    // its window pointer, cleared by close() and dismiss().
    window.addObserver([live = self->live](WindowNotification n) {
        if (Impl* d = *live; d && d->window) d->observe(n);
    });
    // The run loop calls pump() when the connection has something to read.
    self->source = RunLoop::main().addSource(xcb_get_file_descriptor(c), [owner] { owner->pump(); });
    window.makeKeyAndOrderFront();
    // The size was cut to the screen, as when a window 3000 wide opens on a screen of 1920. The X
    // window already has the smaller size, so the Window is told under fromServer.
    if (w != int(r.width) || h != int(r.height)) {
        self->fromServer = true;
        window.setContentSize(w, h);
        self->fromServer = false;
    }
    return desktop;
}

void DesktopWindow::setNeedsDisplay()
{
    impl->back->setNeedsDisplay();
}

// Marks the whole picture for drawing and draws it, but sends nothing: the differences wait as
// damage for the next present().
void DesktopWindow::paint()
{
    impl->back->setNeedsDisplay();
    repaint();
}

void DesktopWindow::repaint()
{
    Impl& d = *impl;
    NSRect drawn;
    d.lastDrawn = 0;
    // Nothing was marked for drawing: lastDrawn stays 0 and the comparison is skipped.
    if (!d.back->update(d.window ? d.root() : nullptr, drawn)) return;
    for (const NSRect& r : d.back->lastDrawn())
        d.lastDrawn += long(r.width * r.height);
    d.damageChanges(drawn);
}

// The answer itself is not needed. The server handles a connection's requests in order, so once
// the reply is here it has processed those sent before it.
void DesktopWindow::sync()
{
    std::free(xcb_get_input_focus_reply(impl->connection, xcb_get_input_focus(impl->connection), nullptr));
}

// The order matters: repaint() finds the damage, present() copies it, and the flush at the end
// sends the requests still buffered, the cursor and clipboard ones included.
void DesktopWindow::display()
{
    Impl& d = *impl;
    if (d.current != State::Open || !d.id) return;
    if (d.window && d.window->title() != d.title) d.setTitle(d.window->title());
    repaint();
    d.present();
    d.offerPasteboard();
    d.updateCursor();
    xcb_flush(d.connection);
}

long DesktopWindow::lastCopiedPixels() const
{
    return impl->lastCopied;
}

long DesktopWindow::lastDrawnPixels() const
{
    return impl->lastDrawn;
}

// Repairs uncovered parts from the back buffer without running any view code. Other events are
// kept for pump(), so no key or click reaches a view from inside this call.
void DesktopWindow::showExposed()
{
    Impl& d = *impl;
    if (d.current != State::Open || !d.id) return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(d.connection)) {
        if ((e->response_type & 0x7F) == XCB_EXPOSE) {
            d.handle(e);
            std::free(e);
        } else {
            d.deferred.push_back(e);
        }
    }
    d.present();
    xcb_flush(d.connection);
}

DesktopWindow::State DesktopWindow::pump()
{
    Impl& d = *impl;
    // A handler that closes the window ends the loop; events still set aside are then freed with
    // the Impl.
    while (d.current == State::Open) {
        xcb_generic_event_t* e = nullptr;
        // Events set aside were read earlier than anything still on the connection, so they go
        // first to keep the order of arrival.
        if (!d.deferred.empty()) {
            e = d.deferred.front();
            d.deferred.pop_front();
        } else {
            e = xcb_poll_for_event(d.connection);
        }
        if (!e) break;
        d.handle(e);
        std::free(e);
    }
    if (d.current == State::Open && xcb_connection_has_error(d.connection))
        d.fail("the connection to the display was lost");
    if (d.current == State::Failed) {
        // The descriptor of a lost connection can stay readable, and the run loop would then call
        // back again and again.
        if (d.source) RunLoop::main().removeSource(d.source);
        d.source = 0;
    }
    return d.current;
}

DesktopWindow::State DesktopWindow::state() const
{
    return impl->current;
}

const std::string& DesktopWindow::error() const
{
    return impl->why;
}

uint32_t DesktopWindow::windowId() const
{
    // 0 once the X window has been destroyed.
    return impl->id;
}

// Closes the Window along with the X window. Its pointer is dropped afterwards, so this object no
// longer reaches it.
void DesktopWindow::close()
{
    impl->takeDown();
    impl->window = nullptr;
}

void DesktopWindow::dismiss()
{
    // Has to be set before takeDown(), which reads it when deciding whether to close the Window.
    impl->keepWindow = true;
    impl->takeDown();
    impl->window = nullptr;
}

} // namespace Platform::Cocoa
