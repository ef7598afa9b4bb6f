#include "shell/log_store.h"

namespace quillmere {

std::string_view LogStore::Lines::at(std::size_t index) const {
    // Only a block that could not be unpacked for want of memory lacks the line.
    if (index >= starts.size()) return {};
    const std::size_t start = starts[index];
    const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
    // Less the line feed that ends every line.
    return std::string_view(text).substr(start, end - start - 1);
}

void LogStore::append(std::string_view line) {
    open_.starts.push_back(open_.text.size());
    open_.text.append(line);
    open_.text.push_back('\n');
    if (open_.starts.size() < BLOCK_LINES) return;
    packed_.push_back(qCompress(reinterpret_cast<const uchar*>(open_.text.data()),
                                static_cast<qsizetype>(open_.text.size())));
    packed_.back().squeeze();
    open_.text.clear();
    open_.starts.clear();
}

std::string_view LogStore::line(std::size_t index) const {
    const std::size_t block = index / BLOCK_LINES;
    if (block == packed_.size()) return open_.at(index % BLOCK_LINES);
    if (!has_unpacked_ || unpacked_block_ != block) {
        const QByteArray text = qUncompress(packed_[block]);
        unpacked_.text.assign(text.constData(), static_cast<std::size_t>(text.size()));
        unpacked_.starts.clear();
        std::size_t start = 0;
        while (start < unpacked_.text.size()) {
            unpacked_.starts.push_back(start);
            start = unpacked_.text.find('\n', start) + 1;
        }
        unpacked_block_ = block;
        has_unpacked_ = true;
    }
    return unpacked_.at(index % BLOCK_LINES);
}

}  // namespace quillmere
