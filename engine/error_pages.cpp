#include "engine/error_pages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/local_time.h"

namespace quillmere {

namespace {

constexpr std::string_view PREFIX = "api_error_";
constexpr std::string_view EXTENSION = ".html";
constexpr const char* STAMP_FORMAT = "%Y%m%d_%H%M%S";
constexpr std::size_t STAMP_LENGTH = 15;  // 20261215_124500
// Far more pages than one second can bring while the folder keeps only MAX_ERROR_PAGES.
constexpr unsigned long MAX_SUFFIX = 100000;

struct Page {
    std::filesystem::path path;
    std::string stamp;
    unsigned long suffix = 1;  // the page without a suffix is the first of its second
    std::uintmax_t size = 0;
};

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The page a file name stands for, when it is a name save() gives.
std::optional<Page> page_named(const std::string& name) {
    std::string_view rest = name;
    if (!rest.starts_with(PREFIX) || !rest.ends_with(EXTENSION)) return std::nullopt;
    rest.remove_prefix(PREFIX.size());
    rest.remove_suffix(EXTENSION.size());
    const std::string_view stamp = rest.substr(0, STAMP_LENGTH);
    if (stamp.size() != STAMP_LENGTH || stamp[8] != '_' || !all_digits(stamp.substr(0, 8)) ||
        !all_digits(stamp.substr(9))) {
        return std::nullopt;
    }
    Page page;
    page.stamp = stamp;
    rest.remove_prefix(STAMP_LENGTH);
    if (!rest.empty()) {
        const std::string_view digits = rest.substr(1);
        if (rest.front() != '_' || !all_digits(digits) || digits.front() == '0' ||
            digits.size() > 6) {
            return std::nullopt;
        }
        page.suffix = std::stoul(std::string(digits));
    }
    return page;
}

// This store's pages in folder, newest first. Links and folders are never pages.
std::vector<Page> pages_in(const std::filesystem::path& folder) {
    std::vector<Page> pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::error_code error;
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        std::optional<Page> page = page_named(utf8_of(entry.path().filename()));
        if (!page) continue;
        page->size = entry.file_size(error);
        if (error) continue;
        page->path = entry.path();
        pages.push_back(std::move(*page));
    }
    std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.suffix > b.suffix;
    });
    return pages;
}

bool file_holds(const Page& page, std::string_view text) {
    if (page.size != text.size()) return false;
    std::ifstream in(page.path, std::ios::binary);
    std::array<char, 65536> chunk{};
    std::size_t compared = 0;
    while (in && compared < text.size()) {
        in.read(chunk.data(),
                static_cast<std::streamsize>(std::min(chunk.size(), text.size() - compared)));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0 || text.substr(compared, got) != std::string_view(chunk.data(), got)) {
            return false;
        }
        compared += got;
    }
    return compared == text.size();
}

// Through the stream library, which takes wide paths where the system needs them.
void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (out) out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), utf8_of(path));
}

std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& stem) {
    std::filesystem::path path = folder / (stem + std::string(EXTENSION));
    for (unsigned long suffix = 2; std::filesystem::exists(path); ++suffix) {
        if (suffix > MAX_SUFFIX) throw std::runtime_error("no free name for " + stem);
        path = folder / (stem + "_" + std::to_string(suffix) + std::string(EXTENSION));
    }
    return path;
}

// Keeps the page just written and the newest others while both limits hold; from the first
// page that would break one, that page and every older one go.
void remove_beyond_limits(const std::filesystem::path& written, std::uintmax_t written_size,
                          const std::vector<Page>& older) {
    std::size_t count = 1;
    std::uintmax_t bytes = written_size;
    bool keeping = true;
    for (const Page& page : older) {
        if (page.path == written) continue;
        keeping = keeping && count < MAX_ERROR_PAGES && bytes + page.size <= MAX_ERROR_PAGE_BYTES;
        if (keeping) {
            ++count;
            bytes += page.size;
        } else {
            std::error_code ignored;  // a page that cannot go now goes at a later write
            std::filesystem::remove(page.path, ignored);
        }
    }
}

}  // namespace

ErrorPageStore::ErrorPageStore(std::filesystem::path folder)
    : folder_(folder.empty() ? std::filesystem::path(".") : std::move(folder)) {}

std::filesystem::path ErrorPageStore::save(std::string_view text,
                                           std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::filesystem::create_directories(folder_);
    const std::vector<Page> pages = pages_in(folder_);
    if (!pages.empty() && file_holds(pages.front(), text)) return pages.front().path;

    const std::filesystem::path path =
        free_name(folder_, std::string(PREFIX) + format_local_time(now, STAMP_FORMAT));
    write_file(path, text);
    remove_beyond_limits(path, text.size(), pages);
    return path;
}

}  // namespace quillmere
