// Which parts of the program's own windows show: the root window's children in stacking
// order, which are the top-level windows (window managers' frames among them).
#include <mutex>
#include <vector>

#include "engine/window_stack.h"
#include "platform/x11_desktop.h"
#include "platform/x11_desktop_impl.h"

namespace quillmere {

namespace {

// The root's mapped children that draw, bottom first, in root coordinates (border included).
std::vector<Rect> shown_children(xcb_connection_t* connection, xcb_window_t root) {
    const XcbPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // All requests first, then all replies: one round trip however many windows there are.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(connection, children[i]));
        geometries.push_back(xcb_get_geometry(connection, children[i]));
    }
    std::vector<Rect> shown;
    for (int i = 0; i < count; ++i) {
        const XcbPtr<xcb_get_window_attributes_reply_t> attribute(
            xcb_get_window_attributes_reply(connection, attributes[i], nullptr));
        const XcbPtr<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, geometries[i], nullptr));
        if (attribute && geometry && attribute->map_state == XCB_MAP_STATE_VIEWABLE &&
            attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            const int border = 2 * geometry->border_width;
            shown.push_back(Rect{geometry->x, geometry->y, geometry->width + border,
                                 geometry->height + border});
        }
    }
    return shown;
}

}  // namespace

std::vector<Rect> X11Desktop::uncovered(const std::vector<Rect>& frames) {
    std::lock_guard lock(impl_->mutex);
    return uncovered_parts(frames, shown_children(impl_->c(), impl_->root));
}

}  // namespace quillmere
