// Which parts of the program's own windows show: the root window's children in stacking
// order, each frame matched with the child that holds it and cut by the children above.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/x11_desktop.h"
#include "platform/x11_desktop_impl.h"

namespace quillmere {

namespace {

long long area_of(const Rect& box) {
    return static_cast<long long>(box.width) * box.height;
}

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

// The child that holds frame: the one that shares the most with it, if they share most of
// both (a window manager's frame and Qt's idea of it may differ by a pixel of rounding).
std::optional<std::size_t> holder_of(const Rect& frame, const std::vector<Rect>& children) {
    std::optional<std::size_t> best;
    long long best_shared = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const long long shared = area_of(overlap(frame, children[i]));
        if (shared > best_shared && shared * 10 >= area_of(frame) * 9 &&
            shared * 10 >= area_of(children[i]) * 9) {
            best = i;
            best_shared = shared;
        }
    }
    return best;
}

}  // namespace

std::vector<Rect> X11Desktop::uncovered(const std::vector<Rect>& frames) {
    std::lock_guard lock(impl_->mutex);
    const std::vector<Rect> children = shown_children(impl_->c(), impl_->root);
    std::vector<Rect> parts;
    for (const Rect& frame : frames) {
        const std::optional<std::size_t> holder = holder_of(frame, children);
        if (!holder) {
            // Not among the windows shown, or not known as one: left out whole.
            parts.push_back(frame);
            continue;
        }
        std::vector<Rect> free{frame};
        for (std::size_t above = *holder + 1; above < children.size(); ++above) {
            std::vector<Rect> cut;
            for (const Rect& part : free) {
                const std::vector<Rect> left = subtract(part, children[above]);
                cut.insert(cut.end(), left.begin(), left.end());
            }
            free = std::move(cut);
        }
        parts.insert(parts.end(), free.begin(), free.end());
    }
    return parts;
}

}  // namespace quillmere
