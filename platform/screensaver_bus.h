#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/desktop.h"
#include "platform/bus_handles.h"

namespace quillmere {

// The session's screen saver as org.freedesktop.ScreenSaver offers it on the session bus:
// Inhibit and UnInhibit, GetActive and the ActiveChanged signal. Where there is no session
// bus or no such service, holding does nothing and the screen counts as shown. Connects on
// first use; safe to use from several threads.
class ScreenSaverBus final : public SessionGuard {
  public:
    ScreenSaverBus() = default;
    ~ScreenSaverBus() override;
    ScreenSaverBus(const ScreenSaverBus&) = delete;
    ScreenSaverBus& operator=(const ScreenSaverBus&) = delete;

    void hold_awake() override;
    void release() override;
    // Whether the service says its screen saver (or lock screen) is active, from the signals
    // that arrived since the last call.
    bool screen_hidden() override;

  private:
    // With the lock held: the connection, opened once; null when there is none.
    sd_bus* bus();
    static int on_active_changed(sd_bus_message* message, void* self, sd_bus_error* error);

    std::mutex mutex_;
    bool tried_ = false;
    BusPtr bus_;
    SlotPtr match_;
    bool active_ = false;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace quillmere
