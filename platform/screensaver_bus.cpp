#include "platform/screensaver_bus.h"

namespace quillmere {

namespace {

constexpr const char* SERVICE = "org.freedesktop.ScreenSaver";
constexpr const char* PATH = "/org/freedesktop/ScreenSaver";
constexpr const char* INTERFACE = "org.freedesktop.ScreenSaver";
// How the hold is shown to the user by tools that list them.
constexpr const char* APPLICATION = "Quillmere";
constexpr const char* REASON = "正在监控屏幕并自动上传";
constexpr std::uint64_t CALL_TIMEOUT_US = 2'000'000;

}  // namespace

ScreenSaverBus::~ScreenSaverBus() {
    release();
}

sd_bus* ScreenSaverBus::bus() {
    if (!tried_) {
        tried_ = true;
        sd_bus* raw = nullptr;
        if (sd_bus_open_user(&raw) < 0) {
            return nullptr;
        }
        bus_.reset(raw);
        // A service that does not answer must not hold up a scan for long.
        sd_bus_set_method_call_timeout(bus_.get(), CALL_TIMEOUT_US);
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_.get(), &slot, SERVICE, PATH, INTERFACE, "ActiveChanged",
                                &ScreenSaverBus::on_active_changed, this) >= 0) {
            match_.reset(slot);
        }
        // The state before the first signal; a bus without the service leaves it shown.
        BusError error;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_.get(), SERVICE, PATH, INTERFACE, "GetActive", error.get(),
                               &reply, "") >= 0) {
            const MessagePtr owned(reply);
            int active = 0;
            if (sd_bus_message_read(reply, "b", &active) >= 0) {
                active_ = active != 0;
            }
        }
    }
    return bus_.get();
}

int ScreenSaverBus::on_active_changed(sd_bus_message* message, void* self, sd_bus_error*) {
    int active = 0;
    if (sd_bus_message_read(message, "b", &active) >= 0) {
        static_cast<ScreenSaverBus*>(self)->active_ = active != 0;
    }
    return 0;
}

void ScreenSaverBus::hold_awake() {
    std::lock_guard lock(mutex_);
    sd_bus* connection = bus();
    if (connection == nullptr || cookie_) {
        return;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(connection, SERVICE, PATH, INTERFACE, "Inhibit", error.get(), &reply,
                           "ss", APPLICATION, REASON) < 0) {
        return;
    }
    const MessagePtr owned(reply);
    std::uint32_t cookie = 0;
    if (sd_bus_message_read(reply, "u", &cookie) >= 0) {
        cookie_ = cookie;
    }
}

void ScreenSaverBus::release() {
    std::lock_guard lock(mutex_);
    if (!cookie_ || !bus_) {
        return;
    }
    BusError error;
    sd_bus_call_method(bus_.get(), SERVICE, PATH, INTERFACE, "UnInhibit", error.get(), nullptr, "u",
                       *cookie_);
    cookie_.reset();
}

bool ScreenSaverBus::screen_hidden() {
    std::lock_guard lock(mutex_);
    sd_bus* connection = bus();
    if (connection == nullptr) {
        return false;
    }
    // Runs the signal handler for each ActiveChanged that has arrived; never waits, and a
    // flood of messages is taken in bounded rounds.
    int rounds = 0;
    while (rounds++ < 64 && sd_bus_process(connection, nullptr) > 0) {
        continue;
    }
    return active_;
}

}  // namespace quillmere
