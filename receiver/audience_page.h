#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "receiver/shot_store.h"

namespace quillmere::receiver {

// The page at "/": the latest picture, replaced by itself when a new one arrives (the event
// stream tells of it), and the earlier ones in a strip below it. Its script and style are
// files of their own, so that a policy allowing no inline code fits it.
std::string_view audience_script();
std::string_view audience_style();

// The page's icon, an SVG picture.
std::string_view page_icon();

// The page's HTML with the newest picture already in it, so that a slow link shows the slide
// before any script has arrived. `count` is the number of stored pictures.
std::string render_audience_page(const std::optional<StoredShot>& newest, std::size_t count);

// "第 12 张画面，14:03:27": what the picture shown is called, in the receiver's local time.
std::string picture_alt(std::size_t number, std::int64_t arrived_ms);

}  // namespace quillmere::receiver
