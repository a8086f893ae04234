#pragma once
// The X server's windows as the window tests look them up: atoms and top-level windows by title.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QxTest {

inline xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// The top-level windows whose title ends so (the editor's names its song first), or is exactly so.
inline std::vector<xcb_window_t> windowsTitled(xcb_connection_t* c, const std::string& title,
                                               bool exactly = false)
{
    std::vector<xcb_window_t> found;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return found;
    const xcb_atom_t name = atom(c, "_NET_WM_NAME");
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        const std::string text = p ? std::string(static_cast<const char*>(xcb_get_property_value(p)),
                                                 size_t(xcb_get_property_value_length(p)))
                                   : std::string();
        if (p && text.size() >= title.size() && (!exactly || text.size() == title.size()) &&
            text.compare(text.size() - title.size(), title.size(), title) == 0)
            found.push_back(children[i]);
        std::free(p);
    }
    std::free(tree);
    return found;
}

} // namespace QxTest
