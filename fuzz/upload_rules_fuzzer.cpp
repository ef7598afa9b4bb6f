// An upload's request target, headers and body as a client sends them, through the rules the
// receiver applies: four lines (target, Content-Type, Content-Encoding, Content-Length), then
// the body.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "receiver/upload_rules.h"

namespace {

// The next line of the input, which is left with what follows it.
std::string_view next_line(std::string_view& input) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere::receiver;
    static const UploadRules rules = [] {
        ReceiverOptions options;
        options.token = "s3cret";
        options.max_bytes = 64 * 1024;
        return UploadRules(options);
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view target = next_line(input);
    const std::string_view content_type = next_line(input);
    const std::string_view content_encoding = next_line(input);
    const std::string_view length_text = next_line(input);
    std::optional<std::uint64_t> content_length;
    std::uint64_t length = 0;
    if (std::from_chars(length_text.data(), length_text.data() + length_text.size(), length).ec ==
        std::errc{}) {
        content_length = length;
    }
    if (rules.check_head(target, content_type, content_encoding, content_length)) {
        return 0;
    }
    const auto verdict = rules.check_body(content_type, input.substr(0, rules.body_limit()));
    if (const auto* picture = std::get_if<AcceptedPicture>(&verdict)) {
        if (picture->bytes.size() > 64 * 1024) {
            __builtin_trap();
        }
    }
    return 0;
}
