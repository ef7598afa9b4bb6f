#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::receiver {

struct StoredShot {
    std::string name;
    std::int64_t arrived_ms;  // when it was stored, in milliseconds since the Unix epoch
};

// Stored pictures under one directory. Names are made here ("YYYYMMDD-HHMMSS-NNNNNN.webp": the
// local time of arrival and a counter that keeps growing across restarts) and only names in
// the index are ever turned into paths, so nothing a client sends reaches the file system.
// Safe to use from several threads.
class ShotStore {
  public:
    // Creates the directory when needed and indexes the pictures an earlier run left there.
    explicit ShotStore(std::filesystem::path dir);

    // Writes the bytes under a new name and returns the name; throws std::runtime_error.
    std::string save(std::string_view bytes);

    // The bytes of a stored picture; none for any name this store did not make.
    std::optional<std::string> read(std::string_view name) const;

    // Names from the newest to the oldest, at most `limit` of them.
    std::vector<std::string> newest(std::size_t limit) const;
    // The same with their arrival times.
    std::vector<StoredShot> newest_shots(std::size_t limit) const;

    // Whether the text has the exact shape of a stored picture's name.
    static bool is_shot_name(std::string_view name);

    const std::filesystem::path& dir() const { return dir_; }

  private:
    struct Entry {
        std::uint64_t counter;
        StoredShot shot;
    };

    std::filesystem::path dir_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // ascending counter
    std::uint64_t next_counter_ = 1;
};

}  // namespace quillmere::receiver
