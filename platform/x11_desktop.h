#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/desktop.h"

namespace quillmere {

class X11Session;

// How an X11 grab reaches the pixels.
enum class X11GrabPath {
    automatic,      // shared memory where the server offers it, GetImage otherwise
    shared_memory,  // MIT-SHM: the server writes into a segment shared with this process
    get_image,      // plain GetImage: the pixels travel in the reply
};

// The root window of one X screen, on a connection of its own. Whole-desktop coordinates
// are the root window's. Safe to use from several threads.
class X11Desktop final : public Desktop {
  public:
    // Connects to display_name, or to $DISPLAY when it is empty. Throws std::runtime_error
    // when the display cannot be opened, its pixel format is not true colour, or
    // shared_memory is asked for and cannot be used.
    explicit X11Desktop(const std::string& display_name = {},
                        X11GrabPath path = X11GrabPath::automatic);
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    Size size() override;
    Picture grab(const Rect& box) override;
    // None: neither GetImage nor MIT-SHM ever holds the pointer, so there is nothing to paint
    // over.
    std::optional<Point> pointer() override;
    // The pointer's picture from XFixes, for drawing it in; none on a server without XFixes.
    std::optional<PointerImage> pointer_image() override;
    void grab_into(const Rect& box, Picture& picture) override;
    // Watches drawing on the root window with the DAMAGE extension; none when the server
    // lacks it. Throws std::runtime_error when the server refuses.
    std::unique_ptr<ChangeWatch> watch_changes() override;
    // The RandR monitors (RandR 1.5); the root window as one monitor on a server without
    // them. Throws std::runtime_error when the server does not answer.
    std::vector<MonitorPlace> monitors() override;
    // Cuts each frame by the windows stacked above the root child that holds it; a frame
    // that no shown child holds is left as it is.
    std::vector<Rect> uncovered(const std::vector<Rect>& frames) override;

    // The display's session, held and read over a connection of its own.
    SessionGuard* session() override;

    // The path grabs take now: shared_memory or get_image.
    X11GrabPath grab_path() const;
    // Whether the server offers DAMAGE, so that watch_changes gives a watch.
    bool tracks_changes() const;

    // Shared with the watches, which use the same connection.
    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<X11Session> session_;
};

}  // namespace quillmere
