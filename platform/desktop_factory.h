#pragma once

#include <memory>

#include "engine/desktop.h"

namespace quillmere {

// The windowing system of the user's session.
enum class SessionKind { x11, wayland };

// Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says wayland; X11 otherwise.
SessionKind session_kind();

// The desktop backend of the windowing system this program runs on. Throws
// std::runtime_error with a message for the user when none can start.
std::unique_ptr<Desktop> make_desktop();

}  // namespace quillmere
