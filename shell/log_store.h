#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Every line of the run log, kept for the life of the window at little more than its UTF-8
// text: the lines lie end to end in one buffer, and each adds only the offset where it ends.
// A day at the shortest interval is a few hundred thousand lines.
class LogStore {
  public:
    void append(std::string_view line);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // The line at index, which must be below size().
    std::string_view line(std::size_t index) const;

  private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

}  // namespace quillmere
