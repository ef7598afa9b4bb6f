#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/desktop.h"
#include "platform/screensaver_bus.h"

namespace quillmere {

// The session of an X display. The X server's own screen saver is held off with
// MIT-SCREEN-SAVER's suspend and read from its state; a screen saver or locker on the session
// bus is held and read through org.freedesktop.ScreenSaver besides. Connects to the display
// on first use, over a connection of its own; safe to use from several threads.
class X11Session final : public SessionGuard {
  public:
    // display_name as X11Desktop takes it: empty for $DISPLAY.
    explicit X11Session(std::string display_name);
    ~X11Session() override;
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    void hold_awake() override;
    void release() override;
    // The X server's screen saver is on, or the session bus's screen saver says it is active.
    bool screen_hidden() override;

  private:
    struct Connection;
    // With the lock held: the display's connection, made once; null when it cannot be.
    Connection* connection();

    std::mutex mutex_;
    std::string display_name_;
    bool tried_ = false;
    std::unique_ptr<Connection> connection_;
    bool suspended_ = false;
    ScreenSaverBus bus_;
};

}  // namespace quillmere
