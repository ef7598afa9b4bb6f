#pragma once

#include <memory>

#include "engine/screen_capture.h"

namespace quillmere {

// The desktop backend of the windowing system this program runs on. Throws
// std::runtime_error with a message for the user when none can start.
std::unique_ptr<Desktop> make_desktop();

}  // namespace quillmere
