#include "platform/x11_desktop.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/x11_desktop_impl.h"

namespace quillmere {

namespace {

using x11_detail::WatchedBox;

// Drawing in the root window, as DAMAGE reports it, one rectangle per drawing request. The
// pointer draws nothing there; ScanCapture looks at it itself.
class X11ChangeWatch final : public ChangeWatch {
  public:
    // Throws std::runtime_error when the server refuses the damage object.
    X11ChangeWatch(std::shared_ptr<X11Desktop::Impl> desktop, xcb_damage_damage_t id)
        : desktop_(std::move(desktop)), id_(id) {}
    ~X11ChangeWatch() override;
    X11ChangeWatch(const X11ChangeWatch&) = delete;
    X11ChangeWatch& operator=(const X11ChangeWatch&) = delete;

    void start(const Rect& box) override;
    std::optional<RowSpans> changed_rows() override;
    std::optional<PointerImage> pointer_image(Desktop& desktop) override;

    WatchedBox& watched() { return watched_; }

  private:
    std::shared_ptr<X11Desktop::Impl> desktop_;
    xcb_damage_damage_t id_;
    WatchedBox watched_;
    // Whether the events were read right after a reply, as changed_rows() needs them.
    bool synced_ = false;
};

}  // namespace

std::unique_ptr<ChangeWatch> X11Desktop::watch_changes() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->damage_event) {
        return nullptr;
    }
    xcb_connection_t* c = impl_->c();
    if (!impl_->watching_root_size) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, impl_->root, XCB_CW_EVENT_MASK, &mask);
        impl_->watching_root_size = true;
    }
    const xcb_damage_damage_t id = xcb_generate_id(c);
    const XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_damage_create_checked(c, id, impl_->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
    if (error) {
        throw x_error("X 服务器无法跟踪屏幕变化", *error);
    }
    auto watch = std::make_unique<X11ChangeWatch>(impl_, id);
    impl_->watches[id] = &watch->watched();
    return watch;
}

X11ChangeWatch::~X11ChangeWatch() {
    std::lock_guard lock(desktop_->mutex);
    desktop_->watches.erase(id_);
    xcb_damage_destroy(desktop_->c(), id_);
    xcb_flush(desktop_->c());
}

// Drawing whose report is still on its way when the period starts was done before the grab
// that follows, which shows it; its report then only costs one grab more.
void X11ChangeWatch::start(const Rect& box) {
    std::lock_guard lock(desktop_->mutex);
    desktop_->take_events();
    watched_ = WatchedBox{box, true, false, {}};
    synced_ = false;
}

// A round trip before reading the events: every report of drawing the server did before it
// then precedes its reply, so a change made just before a scan is seen by that scan.
std::optional<RowSpans> X11ChangeWatch::changed_rows() {
    std::lock_guard lock(desktop_->mutex);
    if (xcb_connection_has_error(desktop_->c()) != 0) {
        return std::nullopt;
    }
    if (!std::exchange(synced_, false)) {
        const XcbPtr<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(desktop_->c(), xcb_get_input_focus(desktop_->c()), nullptr));
        if (!reply) {
            return std::nullopt;
        }
        desktop_->take_events();
    }
    if (!watched_.started || watched_.drawn_everywhere) {
        return std::nullopt;
    }
    return watched_.drawn;
}

// The pointer's query is the round trip changed_rows() would make.
std::optional<PointerImage> X11ChangeWatch::pointer_image(Desktop& /*desktop*/) {
    std::lock_guard lock(desktop_->mutex);
    std::optional<PointerImage> image = desktop_->cursor_image();
    desktop_->take_events();
    synced_ = image.has_value() && xcb_connection_has_error(desktop_->c()) == 0;
    return image;
}

}  // namespace quillmere
