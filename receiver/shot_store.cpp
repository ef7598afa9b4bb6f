#include "receiver/shot_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>

#include "engine/local_time.h"
#include "receiver/durable_file.h"
#include "receiver/thumbnails.h"

namespace quillmere::receiver {
namespace {

constexpr std::string_view SHOT_SUFFIX = ".webp";
constexpr std::size_t STAMP_LENGTH = 15;  // YYYYMMDD-HHMMSS
constexpr std::size_t MIN_COUNTER_DIGITS = 6;
constexpr std::size_t MAX_COUNTER_DIGITS = 18;
// A save in progress writes under this prefix and suffix: a dot keeps it out of casual listings,
// and the suffix out of anything that looks for "*.webp".
constexpr std::string_view TEMPORARY_PREFIX = ".incoming-";
constexpr std::string_view TEMPORARY_SUFFIX = ".part";
constexpr std::size_t PICTURES_IN_MEMORY = 8;

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> counter_of(std::string_view name) {
    if (!ShotStore::is_shot_name(name)) {
        return std::nullopt;
    }
    const std::string_view digits =
        name.substr(STAMP_LENGTH + 1, name.size() - STAMP_LENGTH - 1 - SHOT_SUFFIX.size());
    std::uint64_t counter = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), counter);
    return counter;
}

std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

std::int64_t milliseconds_since_epoch(std::filesystem::file_time_type when) {
    return milliseconds_since_epoch(std::chrono::file_clock::to_sys(when));
}

std::string make_name(std::uint64_t counter) {
    const std::string stamp = format_local_time(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    std::string digits = std::to_string(counter);
    if (digits.size() < MIN_COUNTER_DIGITS) {
        digits.insert(0, MIN_COUNTER_DIGITS - digits.size(), '0');
    }
    return stamp + "-" + digits + std::string(SHOT_SUFFIX);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void remove_temporary_files(const std::filesystem::path& dir) {
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        if (ShotStore::is_temporary_name(item.path().filename().string())) {
            std::error_code ignored;
            std::filesystem::remove(item.path(), ignored);
        }
    }
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    return target.parent_path() / (std::string(TEMPORARY_PREFIX) + target.filename().string() +
                                   std::string(TEMPORARY_SUFFIX));
}

}  // namespace

ShotStore::ShotStore(std::filesystem::path dir, const PictureCheck& is_whole)
    : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    const auto thumbnails = dir_ / THUMBNAIL_FOLDER;
    if (std::filesystem::is_directory(thumbnails)) {
        remove_temporary_files(thumbnails);
    }
    std::uint64_t highest = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir_)) {
        const std::string name = item.path().filename().string();
        if (is_temporary_name(name)) {
            std::error_code ignored;
            std::filesystem::remove(item.path(), ignored);
            continue;
        }
        const auto counter = counter_of(name);
        if (!counter || !item.is_regular_file()) {
            continue;
        }
        // A damaged file keeps its counter from being reused, but is never listed.
        highest = std::max(highest, *counter);
        const auto bytes = read_whole_file(item.path());
        if (bytes && is_whole(*bytes)) {
            entries_.push_back(
                {*counter, {name, milliseconds_since_epoch(item.last_write_time())}, nullptr});
        }
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.counter < b.counter; });
    next_counter_ = highest + 1;
}

bool ShotStore::is_temporary_name(std::string_view name) {
    return name.starts_with(TEMPORARY_PREFIX);
}

bool ShotStore::is_shot_name(std::string_view name) {
    if (name.size() < STAMP_LENGTH + 1 + MIN_COUNTER_DIGITS + SHOT_SUFFIX.size() ||
        name.size() > STAMP_LENGTH + 1 + MAX_COUNTER_DIGITS + SHOT_SUFFIX.size() ||
        !name.ends_with(SHOT_SUFFIX)) {
        return false;
    }
    const std::string_view stem = name.substr(0, name.size() - SHOT_SUFFIX.size());
    return all_digits(stem.substr(0, 8)) && stem[8] == '-' && all_digits(stem.substr(9, 6)) &&
           stem[STAMP_LENGTH] == '-' && all_digits(stem.substr(STAMP_LENGTH + 1));
}

StoredShot ShotStore::save(std::string_view bytes) {
    std::uint64_t counter = 0;
    std::string name;
    {
        const std::lock_guard lock(mutex_);
        name = make_name(next_counter_);
        // A file of that name that is not in the index (put there by hand) is never overwritten.
        while (std::filesystem::exists(dir_ / name)) {
            name = make_name(++next_counter_);
        }
        counter = next_counter_++;
    }
    // Outside the lock: the flush to disk may take a while, and readers need not wait for it.
    write_file_durably(temporary_beside(dir_ / name), dir_ / name, bytes);
    StoredShot shot{name, milliseconds_since_epoch(std::chrono::system_clock::now())};
    const std::lock_guard lock(mutex_);
    // Saves running side by side may finish out of order; the index stays in counter order.
    const auto at = std::upper_bound(
        entries_.begin(), entries_.end(), counter,
        [](std::uint64_t value, const Entry& entry) { return value < entry.counter; });
    entries_.insert(at, {counter, shot, std::make_shared<const std::string>(bytes)});
    if (entries_.size() > PICTURES_IN_MEMORY) {
        entries_[entries_.size() - PICTURES_IN_MEMORY - 1].bytes.reset();
    }
    return shot;
}

std::optional<std::string> ShotStore::read(std::string_view name) {
    std::shared_ptr<const std::string> in_memory;
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return entry.shot.name == name;
        });
        if (found == entries_.end()) {
            return std::nullopt;
        }
        in_memory = found->bytes;
    }
    // The disk is looked at and the bytes copied outside the lock: a whole audience reads at
    // once, and the presenter's save must not wait behind any of them.
    const auto path = dir_ / std::string(name);
    std::error_code error;
    std::optional<std::string> bytes;
    if (in_memory && std::filesystem::exists(path, error)) {
        bytes = *in_memory;
    } else if (!in_memory) {
        bytes = read_whole_file(path);
    }
    if (!bytes) {
        forget({std::string(name)});
    }
    return bytes;
}

std::size_t ShotStore::size() {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ShotStore::is_indexed(std::string_view name) {
    const std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.shot.name == name; });
}

std::optional<std::string> ShotStore::read_thumbnail(std::string_view name) {
    if (!is_indexed(name)) {
        return std::nullopt;
    }
    return read_whole_file(dir_ / thumbnail_path(name));
}

void ShotStore::keep_thumbnail(std::string_view name, std::string_view bytes) {
    if (!is_indexed(name)) {
        return;
    }
    const auto target = dir_ / thumbnail_path(name);
    std::filesystem::create_directories(target.parent_path());
    // A viewer's request and the thumbnail thread may keep the same thumbnail at once: each
    // writes a file of its own.
    static std::atomic<std::uint64_t> writes{0};
    write_file_durably(temporary_beside(target.parent_path() / (target.filename().string() + "." +
                                                                std::to_string(++writes))),
                       target, bytes);
}

void ShotStore::forget(const std::vector<std::string>& names) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
        return std::find(names.begin(), names.end(), entry.shot.name) != names.end();
    });
}

std::vector<std::string> ShotStore::newest(std::size_t limit) {
    std::vector<std::string> names;
    for (auto& shot : newest_shots(limit)) {
        names.push_back(std::move(shot.name));
    }
    return names;
}

std::vector<StoredShot> ShotStore::newest_shots(std::size_t limit) {
    // Each round that finds a picture removed by hand takes it from the index, so this ends.
    for (;;) {
        std::vector<StoredShot> shots;
        {
            const std::lock_guard lock(mutex_);
            for (auto it = entries_.rbegin(); it != entries_.rend() && shots.size() < limit; ++it) {
                shots.push_back(it->shot);
            }
        }
        // Outside the lock, like read().
        std::vector<std::string> gone;
        for (const auto& shot : shots) {
            std::error_code error;
            if (!std::filesystem::exists(dir_ / shot.name, error) && !error) {
                gone.push_back(shot.name);
            }
        }
        if (gone.empty()) {
            return shots;
        }
        forget(gone);
    }
}

}  // namespace quillmere::receiver
