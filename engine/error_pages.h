#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace quillmere {

// At most this many error pages are kept in their folder, the newest ones...
inline constexpr std::size_t MAX_ERROR_PAGES = 50;
// ...and together at most this many bytes.
inline constexpr std::uintmax_t MAX_ERROR_PAGE_BYTES = 100'000'000;

// The "api_error_*.html" pages in one folder. An endpoint that keeps failing must not fill
// the disk: a page equal to the newest one is not written again, and after each write only
// the newest pages within the limits above stay. Only files named as this class names them
// are ever deleted. Safe to use from several threads.
class ErrorPageStore {
  public:
    // An empty folder is the current one.
    explicit ErrorPageStore(std::filesystem::path folder);

    // Writes text (UTF-8, whole) as "api_error_{%Y%m%d_%H%M%S of now}.html", with "_2", "_3"
    // ... after the stem when that name is taken, and returns its path; returns the newest
    // page's path instead when that page holds text already. Creates the folder when it is
    // missing. Throws std::exception when the page cannot be written.
    std::filesystem::path save(std::string_view text, std::chrono::system_clock::time_point now);

  private:
    std::filesystem::path folder_;
    std::mutex mutex_;
};

}  // namespace quillmere
