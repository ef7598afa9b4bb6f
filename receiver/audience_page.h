#pragma once

#include <string_view>

namespace quillmere::receiver {

// The page at "/": the latest picture, replaced by itself when a new one arrives (it hears of
// each on the event stream "/events", and asks for "/shots.json" only while the stream is
// down), and the earlier ones below it.
std::string_view audience_page();

// The page's icon, an SVG picture.
std::string_view page_icon();

}  // namespace quillmere::receiver
