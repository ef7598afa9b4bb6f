#pragma once

#include <string_view>

namespace quillmere::receiver {

// The page at "/": the latest picture, replaced by itself when a new one arrives (it polls
// "/shots.json"), and the earlier ones below it.
std::string_view audience_page();

}  // namespace quillmere::receiver
