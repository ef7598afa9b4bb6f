#include "shell/log_store.h"

namespace quillmere {

void LogStore::append(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
}

std::string_view LogStore::line(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
}

}  // namespace quillmere
