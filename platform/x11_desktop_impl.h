#pragma once

// The X11 desktop's connection and what it keeps, shared by the desktop and its change
// watches; private to the platform library.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "engine/desktop.h"
#include "platform/pixel_rows.h"
#include "platform/x11_desktop.h"
#include "platform/x11_pixel_layout.h"
#include "platform/x11_shared_memory.h"

namespace quillmere {

namespace x11_detail {

std::runtime_error lost_connection();

// What one watch has seen since its start: the box's rows drawn in, or drawing everywhere.
struct WatchedBox {
    Rect box;
    bool started = false;
    bool drawn_everywhere = false;
    RowSpans drawn;

    void add(const xcb_rectangle_t& area);
};

}  // namespace x11_detail

struct X11Desktop::Impl {
    std::mutex mutex;
    ConnectionPtr connection;
    xcb_window_t root = 0;
    PixelLayout layout{};
    X11GrabPath path = X11GrabPath::get_image;
    // Kept between grabs and replaced by a larger one when a grab needs more room.
    ShmSegmentPtr segment;
    // Whether the server offers XFixes 2, which tells the pointer's picture.
    bool has_xfixes = false;
    // First event code of DAMAGE; none when the server lacks it.
    std::optional<std::uint8_t> damage_event;
    bool watching_root_size = false;
    // The root window's size as last read or reported; kept only while its changes are
    // reported, so that grabs need not ask the server every time.
    std::optional<Size> known_root_size;
    // The watches alive, by their damage object.
    std::map<xcb_damage_damage_t, x11_detail::WatchedBox*> watches;

    xcb_connection_t* c() const { return connection.get(); }

    // Throws the lost connection when the connection has broken.
    void check_connection() const;
    // For a request that got no reply: the lost connection, else the server's refusal.
    [[noreturn]] void throw_unanswered(const char* what, const xcb_generic_error_t* error) const;
    Size root_size();
    // Ensures a segment of at least size bytes.
    void reserve_segment(std::size_t size);
    // The pointer's picture where it is now; none without XFixes or when the server does not
    // answer.
    std::optional<PointerImage> cursor_image() const;
    // Reads the events that arrived and tells each watch whether its box was drawn in. A
    // change of the root window's size is remembered and counts as drawing everywhere.
    void take_events();
    // Grabs box into picture, band by band: a band of rows at a time keeps the shared segment
    // (or a GetImage reply) small, instead of one as large as the whole screen beside the
    // picture itself.
    void grab_into(const Rect& visible, const Rect& box, Picture& picture);

  private:
    void grab_band_shm(const Rect& band, const Rect& box, Picture& picture);
    void grab_band_get_image(const Rect& band, const Rect& box, Picture& picture);
};

}  // namespace quillmere
