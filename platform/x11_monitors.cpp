#include <algorithm>
#include <string>
#include <vector>

#include <xcb/randr.h>

#include "platform/x11_desktop.h"
#include "platform/x11_desktop_impl.h"

namespace quillmere {

namespace {

// RandR 1.5 is the first to list monitors rather than outputs and CRTCs.
bool server_lists_monitors(xcb_connection_t* connection) {
    if (!extension_present(connection, &xcb_randr_id)) {
        return false;
    }
    const XcbPtr<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    return version != nullptr && (version->major_version > 1 ||
                                  (version->major_version == 1 && version->minor_version >= 5));
}

std::string atom_name(xcb_connection_t* connection, xcb_atom_t atom) {
    const XcbPtr<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

}  // namespace

// The active RandR monitors in root window pixels, which are whole-desktop pixels; the root
// window alone when the server does not list monitors.
std::vector<MonitorPlace> X11Desktop::monitors() {
    std::lock_guard lock(impl_->mutex);
    xcb_connection_t* connection = impl_->c();
    std::vector<MonitorPlace> places;
    if (server_lists_monitors(connection)) {
        xcb_generic_error_t* raw_error = nullptr;
        const XcbPtr<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
            connection, xcb_randr_get_monitors(connection, impl_->root, 1), &raw_error));
        const XcbPtr<xcb_generic_error_t> error(raw_error);
        if (!reply) {
            impl_->throw_unanswered("无法读取显示器布局", error.get());
        }
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t& info = *it.data;
            MonitorPlace place{atom_name(connection, info.name),
                               Rect{info.x, info.y, info.width, info.height}, Point{info.x, info.y},
                               info.primary != 0};
            if (place.area.width > 0 && place.area.height > 0) {
                places.push_back(std::move(place));
            }
        }
    }
    if (places.empty()) {
        const Size root = impl_->root_size();
        places.push_back(MonitorPlace{{}, Rect{0, 0, root.width, root.height}, Point{0, 0}, true});
    }
    std::stable_partition(places.begin(), places.end(),
                          [](const MonitorPlace& place) { return place.primary; });
    return places;
}

}  // namespace quillmere
