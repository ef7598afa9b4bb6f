#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

namespace quillmere {

// Every line of the run log, kept for the life of the window in little memory: a day at the
// shortest interval is over four hundred thousand lines. Lines go in blocks of BLOCK_LINES
// as UTF-8; a full block is compressed, which log lines, alike as they are, take well. The
// newest block stays as it is, and the block read last is kept unpacked, so reading lines in
// order unpacks each block once.
class LogStore {
  public:
    static constexpr std::size_t BLOCK_LINES = 64;

    // line must hold no line feed.
    void append(std::string_view line);

    std::size_t size() const { return packed_.size() * BLOCK_LINES + open_.starts.size(); }
    bool empty() const { return size() == 0; }
    // The line at index, which must be below size(); valid until the store is next used.
    std::string_view line(std::size_t index) const;

  private:
    // A block's lines, each followed by a line feed, and where each begins.
    struct Lines {
        std::string text;
        std::vector<std::size_t> starts;
        std::string_view at(std::size_t index) const;
    };

    std::vector<QByteArray> packed_;
    Lines open_;
    mutable Lines unpacked_;
    mutable std::size_t unpacked_block_ = 0;
    mutable bool has_unpacked_ = false;
};

}  // namespace quillmere
