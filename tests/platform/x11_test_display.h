#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "engine/picture.h"

namespace quillmere::testing {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};

// A plain xcb client that paints windows and moves the pointer, so that tests know what
// the screen shows.
class XPainter {
  public:
    explicit XPainter(const std::string& display = {}) {
        int screen_number = 0;
        connection_.reset(xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number));
        if (xcb_connection_has_error(connection_.get()) != 0) {
            throw std::runtime_error("test painter: cannot connect to " + display);
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c()));
        for (int i = 0; i < screen_number; ++i) {
            xcb_screen_next(&it);
        }
        screen_ = it.data;
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0;
             xcb_depth_next(&d)) {
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
                 xcb_visualtype_next(&v)) {
                if (v.data->visual_id == screen_->root_visual) {
                    visual_ = *v.data;
                }
            }
        }
    }
    ~XPainter() {
        for (xcb_window_t window : windows_) {
            xcb_destroy_window(c(), window);
        }
        sync();
    }

    Size screen_size() const { return {screen_->width_in_pixels, screen_->height_in_pixels}; }
    int depth() const { return screen_->root_depth; }

    // The pixel value of a colour in the root visual; exact for channel values 0 and 255.
    std::uint32_t pixel(Rgb colour) const {
        return channel(colour.r, visual_.red_mask) | channel(colour.g, visual_.green_mask) |
               channel(colour.b, visual_.blue_mask);
    }

    // An unmanaged window on top of everything, filled with background.
    xcb_window_t open_window(const Rect& area, Rgb background) {
        const xcb_window_t window = xcb_generate_id(c());
        const std::uint32_t values[] = {pixel(background), 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, screen_->root,
                          static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top),
                          static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c(), window);
        xcb_flush(c());
        windows_.push_back(window);
        wait_for_expose(window);
        return window;
    }

    // Fills box, in window coordinates.
    void fill(xcb_window_t window, const Rect& box, Rgb colour) {
        const xcb_gcontext_t gc = xcb_generate_id(c());
        const std::uint32_t foreground = pixel(colour);
        xcb_create_gc(c(), gc, window, XCB_GC_FOREGROUND, &foreground);
        const xcb_rectangle_t rectangle{
            static_cast<std::int16_t>(box.left), static_cast<std::int16_t>(box.top),
            static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height)};
        xcb_poly_fill_rectangle(c(), window, gc, 1, &rectangle);
        xcb_free_gc(c(), gc);
        sync();
    }

    // Gives window the test pointer: 8 x 8 pixels with its hot spot at (2, 2), its four left
    // columns red, its four right ones blue, its bottom row clear.
    void use_test_pointer(xcb_window_t window) {
        const auto bitmap = [&](std::uint8_t row_bits, std::uint8_t last_row_bits) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c());
            xcb_create_pixmap(c(), 1, pixmap, screen_->root, 8, 8);
            std::uint8_t rows[8 * 4] = {};  // rows padded to 32 bits, least significant bit first
            for (int y = 0; y < 8; ++y) {
                rows[y * 4] = y == 7 ? last_row_bits : row_bits;
            }
            // A bitmap's set bits take the foreground.
            const xcb_gcontext_t gc = xcb_generate_id(c());
            const std::uint32_t colours[] = {1, 0};
            xcb_create_gc(c(), gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, colours);
            xcb_put_image(c(), XCB_IMAGE_FORMAT_XY_BITMAP, pixmap, gc, 8, 8, 0, 0, 0, 1,
                          sizeof rows, rows);
            xcb_free_gc(c(), gc);
            return pixmap;
        };
        const xcb_pixmap_t source = bitmap(0x0f, 0x0f);
        const xcb_pixmap_t mask = bitmap(0xff, 0x00);
        const xcb_cursor_t cursor = xcb_generate_id(c());
        xcb_create_cursor(c(), cursor, source, mask, 0xffff, 0, 0, 0, 0, 0xffff, 2, 2);
        xcb_change_window_attributes(c(), window, XCB_CW_CURSOR, &cursor);
        xcb_free_cursor(c(), cursor);
        xcb_free_pixmap(c(), source);
        xcb_free_pixmap(c(), mask);
        sync();
    }

    void warp_pointer(Point to) {
        xcb_warp_pointer(c(), XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(to.x),
                         static_cast<std::int16_t>(to.y));
        sync();
    }

    // Tells the clients watching the root window's structure that it now has size, as the
    // server does when the screen is resized.
    void report_root_size(Size size) {
        xcb_configure_notify_event_t event{};
        event.response_type = XCB_CONFIGURE_NOTIFY;
        event.event = screen_->root;
        event.window = screen_->root;
        event.width = static_cast<std::uint16_t>(size.width);
        event.height = static_cast<std::uint16_t>(size.height);
        xcb_send_event(c(), false, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        sync();
    }

    // Returns once the server has carried out every request sent so far.
    void sync() {
        std::unique_ptr<xcb_get_input_focus_reply_t, XcbFree> reply(
            xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
    }

  private:
    xcb_connection_t* c() const { return connection_.get(); }

    static std::uint32_t channel(std::uint8_t value, std::uint32_t mask) {
        const int shift = __builtin_ctz(mask);
        const std::uint32_t max = mask >> shift;
        return (value * max / 255) << shift;
    }

    void wait_for_expose(xcb_window_t window) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::unique_ptr<xcb_generic_event_t, XcbFree> event(xcb_poll_for_event(c()));
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(c()), POLLIN, 0};
                ::poll(&fd, 1, 50);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_EXPOSE &&
                reinterpret_cast<xcb_expose_event_t*>(event.get())->window == window) {
                return;
            }
        }
        throw std::runtime_error("test painter: window never exposed");
    }

    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection_;
    const xcb_screen_t* screen_ = nullptr;
    xcb_visualtype_t visual_{};
    std::vector<xcb_window_t> windows_;
};

// An Xvfb of its own, for screen formats other than the test desktop's; ended on
// destruction.
class OwnXvfb {
  public:
    // geometry such as "64x48x16"; options go to the server as they are.
    explicit OwnXvfb(const std::string& geometry, const std::vector<std::string>& options = {}) {
        int ready[2];
        if (::pipe(ready) != 0) {
            throw std::runtime_error("own Xvfb: pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            std::vector<std::string> words = {"Xvfb", "-displayfd", fd,          "-screen",
                                              "0",    geometry,     "-nolisten", "tcp"};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        pollfd fd{ready[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            if (::poll(&fd, 1, 100) > 0) {
                char buffer[16];
                const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                number.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(ready[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            throw std::runtime_error("own Xvfb did not start with " + geometry);
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~OwnXvfb() { stop(); }
    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    const std::string& display() const { return display_; }

  private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quillmere::testing
