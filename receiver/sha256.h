#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::receiver {

// The SHA-256 digest of the bytes, as a page's content policy names inline blocks by it.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// Standard base64 with padding.
std::string base64(const std::uint8_t* bytes, std::size_t size);

}  // namespace quillmere::receiver
