#include "receiver/shot_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "engine/local_time.h"
#include "receiver/receiver_options.h"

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
// The largest file read back: the largest upload ever accepted.
constexpr std::uint64_t READ_LIMIT = MAX_BYTES_LIMIT;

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

std::string make_name(std::uint64_t counter) {
    const std::string stamp = format_local_time(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    std::string digits = std::to_string(counter);
    if (digits.size() < MIN_COUNTER_DIGITS) {
        digits.insert(0, MIN_COUNTER_DIGITS - digits.size(), '0');
    }
    return stamp + "-" + digits + std::string(SHOT_SUFFIX);
}

std::string temporary_name(const std::string& name) {
    return std::string(TEMPORARY_PREFIX) + name + std::string(TEMPORARY_SUFFIX);
}

}  // namespace

ShotStore::ShotStore(std::filesystem::path dir, const PictureCheck& is_whole, StoreBounds bounds)
    : folder_(dir), thumbnails_(folder_, std::string(THUMBNAIL_FOLDER)), bounds_(bounds) {
    std::uint64_t highest = 0;
    const auto odd = [&](const std::string& name) {
        if (name == THUMBNAIL_FOLDER || name == DECK_FOLDER) {
            return;
        }
        if (is_temporary_name(name)) {
            folder_.remove(name);  // the entry itself, whatever it is
        } else {
            skipped_.push_back(name);
        }
    };
    for (const auto& file : folder_.list(odd)) {
        if (is_temporary_name(file.name)) {
            folder_.remove(file.name);
            continue;
        }
        const auto counter = counter_of(file.name);
        if (!counter) {
            continue;
        }
        // A damaged file keeps its counter from being reused, but is never listed.
        highest = std::max(highest, *counter);
        const auto bytes = folder_.read(file.name, READ_LIMIT);
        if (bytes && is_whole(*bytes)) {
            entries_.push_back({*counter, {file.name, file.modified_ms}, bytes->size(), nullptr});
            stored_bytes_ += bytes->size();
        }
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.counter < b.counter; });
    next_counter_ = highest + 1;
    index_thumbnails();
    std::vector<StoredShot> over;
    {
        const std::lock_guard lock(mutex_);
        over = take_over_bounds();
    }
    for (const auto& shot : over) {
        remove_files(shot);
    }
}

void ShotStore::report_skipped_to(std::function<void(const std::string& name)> report) {
    std::vector<std::string> found;
    {
        const std::lock_guard lock(mutex_);
        report_ = std::move(report);
        found = skipped_;
    }
    for (const auto& name : found) {
        report_(name);
    }
}

void ShotStore::skipped(const std::string& name) {
    std::function<void(const std::string&)> report;
    {
        const std::lock_guard lock(mutex_);
        skipped_.push_back(name);
        report = report_;
    }
    if (report) {
        report(name);
    }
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
        // Whatever has the name without being in the index (put there by hand) stays as it is.
        while (folder_.has_entry(name)) {
            name = make_name(++next_counter_);
        }
        counter = next_counter_++;
    }
    // Outside the lock: the flush to disk may take a while, and readers need not wait for it.
    // Whatever was planted under the temporary name goes first (a link itself, never what it
    // points to); the file is then made afresh, so nothing planted is written through.
    const std::string temporary = temporary_name(name);
    folder_.remove(temporary);
    folder_.write_durably(temporary, name, bytes);
    StoredShot shot{name, milliseconds_since_epoch(std::chrono::system_clock::now())};
    std::vector<StoredShot> over;
    {
        const std::lock_guard lock(mutex_);
        // Saves running side by side may finish out of order; the index stays in counter order.
        const auto at = std::upper_bound(
            entries_.begin(), entries_.end(), counter,
            [](std::uint64_t value, const Entry& entry) { return value < entry.counter; });
        entries_.insert(at,
                        {counter, shot, bytes.size(), std::make_shared<const std::string>(bytes)});
        stored_bytes_ += bytes.size();
        trim_memory();
        over = take_over_bounds();
    }
    for (const auto& old : over) {
        remove_files(old);
    }
    return shot;
}

void ShotStore::trim_memory() {
    std::uint64_t held = 0;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!it->bytes) {
            continue;
        }
        held += it->size;
        if (held > bounds_.memory_bytes && it != entries_.rbegin()) {
            it->bytes.reset();
        }
    }
}

std::vector<StoredShot> ShotStore::take_over_bounds() {
    std::vector<StoredShot> over;
    auto oldest = entries_.begin();
    while (entries_.end() - oldest > 1 &&
           (static_cast<std::uint64_t>(entries_.end() - oldest) > bounds_.keep ||
            stored_bytes_ > bounds_.max_bytes)) {
        stored_bytes_ -= oldest->size + oldest->thumbnail_size;
        over.push_back(oldest->shot);
        ++oldest;
    }
    entries_.erase(entries_.begin(), oldest);
    return over;
}

void ShotStore::remove_files(const StoredShot& shot) {
    folder_.remove(shot.name);
    thumbnails_.remove(shot.name);
}

void ShotStore::index_thumbnails() {
    // Only the receiver writes here: whatever is not a kept picture's thumbnail goes.
    const auto odd = [&](const std::string& name) { thumbnails_.remove(name); };
    for (const auto& file : thumbnails_.list(odd)) {
        const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return entry.shot.name == file.name;
        });
        if (entry == entries_.end()) {
            thumbnails_.remove(file.name);
            continue;
        }
        entry->thumbnail_size = file.size;
        stored_bytes_ += file.size;
    }
}

std::optional<std::string> ShotStore::read(std::string_view name) {
    const auto bytes = read_shared(name);
    return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
}

std::shared_ptr<const std::string> ShotStore::read_shared(std::string_view name) {
    std::shared_ptr<const std::string> in_memory;
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return entry.shot.name == name;
        });
        if (found == entries_.end()) {
            return nullptr;
        }
        in_memory = found->bytes;
    }
    // The disk is looked at and read outside the lock: a whole audience reads at once, and the
    // presenter's save must not wait behind any of them.
    const std::string file_name(name);
    std::shared_ptr<const std::string> bytes;
    if (in_memory && folder_.holds_file(file_name)) {
        bytes = std::move(in_memory);
    } else if (!in_memory) {
        if (auto read = folder_.read(file_name, READ_LIMIT)) {
            bytes = std::make_shared<const std::string>(std::move(*read));
        }
    }
    if (!bytes) {
        forget({file_name});
    }
    return bytes;
}

std::size_t ShotStore::size() {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<std::string> ShotStore::read_thumbnail(std::string_view name) {
    {
        const std::lock_guard lock(mutex_);
        if (find_entry(name) == entries_.end()) {
            return std::nullopt;
        }
    }
    return thumbnails_.read(std::string(name), READ_LIMIT);
}

void ShotStore::keep_thumbnail(std::string_view name, std::string_view bytes) {
    const std::string file_name(name);
    {
        const std::lock_guard lock(mutex_);
        if (find_entry(name) == entries_.end()) {
            return;
        }
    }
    // A viewer's request and the thumbnail thread may keep the same thumbnail at once: each
    // writes a file of its own.
    static std::atomic<std::uint64_t> writes{0};
    const std::string temporary = temporary_name(file_name + "." + std::to_string(++writes));
    thumbnails_.remove(temporary);
    thumbnails_.write_durably(temporary, file_name, bytes);
    std::vector<StoredShot> over;
    bool gone = false;
    {
        const std::lock_guard lock(mutex_);
        const auto entry = find_entry(name);
        gone = entry == entries_.end();
        if (!gone) {
            // The store's bound counts what it keeps on disk for a picture.
            stored_bytes_ += bytes.size();
            stored_bytes_ -= entry->thumbnail_size;
            entry->thumbnail_size = bytes.size();
            over = take_over_bounds();
        }
    }
    if (gone) {
        thumbnails_.remove(file_name);  // the picture left while its thumbnail was written
    }
    for (const auto& old : over) {
        remove_files(old);
    }
}

std::vector<ShotStore::Entry>::iterator ShotStore::find_entry(std::string_view name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.shot.name == name; });
}

void ShotStore::forget(const std::vector<std::string>& names) {
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& entry) {
            if (std::find(names.begin(), names.end(), entry.shot.name) == names.end()) {
                return false;
            }
            stored_bytes_ -= entry.size + entry.thumbnail_size;
            return true;
        });
    }
    for (const auto& name : names) {
        thumbnails_.remove(name);
        if (folder_.has_entry(name)) {
            skipped(name);
        }
    }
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
            if (!folder_.holds_file(shot.name)) {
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
