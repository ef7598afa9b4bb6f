#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::receiver {

struct FormPart {
    std::string name;          // the Content-Disposition's name
    std::string_view content;  // a view into the body that was parsed
};

// The boundary of a "multipart/form-data; boundary=..." content type; none for other types.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// The parts of a multipart/form-data body, in order; none when the body is malformed. An
// empty body, or one with only the closing delimiter, has no parts.
std::optional<std::vector<FormPart>> parse_multipart(std::string_view body,
                                                     std::string_view boundary);

}  // namespace quillmere::receiver
