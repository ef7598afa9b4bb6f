// A reply body from the upload endpoint as the program reads and shows it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/reply_json.h"
#include "engine/upload_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto reply = quillmere::parse_reply(text)) {
        // What is shown of any value is never empty: {} or None at least.
        if (quillmere::render_reply(*reply).empty()) {
            __builtin_trap();
        }
        quillmere::reply_url(*reply);
        quillmere::is_upload_success(*reply);
    }
    return 0;
}
