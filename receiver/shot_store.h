#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// Whether bytes found in the folder hold a whole picture.
using PictureCheck = std::function<bool(std::string_view bytes)>;

// Stored pictures under one directory. Names are made here ("YYYYMMDD-HHMMSS-NNNNNN.webp": the
// local time of arrival and a counter that keeps growing across restarts) and only names in
// the index are ever turned into paths, so nothing a client sends reaches the file system.
// A picture appears under its name only once it is whole on the disk, so a crash never leaves
// a damaged one listed. Safe to use from several threads.
class ShotStore {
  public:
    // Creates the directory when needed, removes what an interrupted save left, and indexes the
    // pictures an earlier run stored that `is_whole` accepts.
    ShotStore(std::filesystem::path dir, const PictureCheck& is_whole);

    // Writes the bytes durably under a new name; throws std::runtime_error.
    StoredShot save(std::string_view bytes);

    // The bytes of a stored picture; none for any name this store did not make, or whose file
    // is gone (which then leaves the index).
    std::optional<std::string> read(std::string_view name);

    // A stored picture's thumbnail, if one was kept; none for a name not in the index.
    std::optional<std::string> read_thumbnail(std::string_view name);
    // Keeps the thumbnail of a stored picture (see thumbnail_path); throws std::runtime_error.
    void keep_thumbnail(std::string_view name, std::string_view bytes);

    // Names from the newest to the oldest, at most `limit` of them.
    std::vector<std::string> newest(std::size_t limit);
    // The same with their arrival times. Pictures whose files were removed leave the index.
    std::vector<StoredShot> newest_shots(std::size_t limit);

    // How many pictures are stored.
    std::size_t size();

    // Whether the text has the exact shape of a stored picture's name.
    static bool is_shot_name(std::string_view name);
    // Whether the name is that of a save in progress.
    static bool is_temporary_name(std::string_view name);

    const std::filesystem::path& dir() const { return dir_; }

  private:
    struct Entry {
        std::uint64_t counter;
        StoredShot shot;
        // The newest pictures are kept in memory: a whole audience asks for each at once.
        std::shared_ptr<const std::string> bytes;
    };

    bool is_indexed(std::string_view name);
    // Takes pictures whose files are gone from the index.
    void forget(const std::vector<std::string>& names);

    std::filesystem::path dir_;
    std::mutex mutex_;
    std::vector<Entry> entries_;  // ascending counter
    std::uint64_t next_counter_ = 1;
};

}  // namespace quillmere::receiver
