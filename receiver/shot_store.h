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

#include "receiver/data_folder.h"

namespace quillmere::receiver {

// Folders of the receiver's own beside the pictures: the thumbnails, each under its picture's
// name, and the finished decks.
inline constexpr std::string_view THUMBNAIL_FOLDER = "thumbs";
inline constexpr std::string_view DECK_FOLDER = "decks";

struct StoredShot {
    std::string name;
    std::int64_t arrived_ms;  // when it was stored, in milliseconds since the Unix epoch
};

// Whether bytes found in the folder hold a whole picture.
using PictureCheck = std::function<bool(std::string_view bytes)>;

struct StoreBounds {
    // Beyond either, the oldest pictures are removed, on disk and from the index; the newest
    // one always stays.
    std::uint64_t keep = 2000;
    std::uint64_t max_bytes = std::uint64_t{2} * 1024 * 1024 * 1024;
    // The newest pictures kept in memory, since a whole audience asks for each at once; the
    // newest one always is.
    std::uint64_t memory_bytes = 32 * 1024 * 1024;
};

// Stored pictures under one directory. Names are made here ("YYYYMMDD-HHMMSS-NNNNNN.webp": the
// local time of arrival and a counter that keeps growing across restarts) and only names in
// the index are ever turned into paths, so nothing a client sends reaches the file system.
// A picture appears under its name only once it is whole on the disk, so a crash never leaves
// a damaged one listed. Safe to use from several threads.
class ShotStore {
  public:
    // Creates the directory when needed, removes what an interrupted save left, indexes the
    // pictures an earlier run stored that `is_whole` accepts, and holds them to the bounds.
    ShotStore(std::filesystem::path dir, const PictureCheck& is_whole, StoreBounds bounds = {});

    // Names every odd entry of the folder left out (a link, a folder ...) to `report`: those
    // found at start at once, later ones as they are found, each once.
    void report_skipped_to(std::function<void(const std::string& name)> report);

    // Writes the bytes durably under a new name; throws std::runtime_error.
    StoredShot save(std::string_view bytes);

    // The bytes of a stored picture; none for any name this store did not make, or whose file
    // is gone (which then leaves the index).
    std::optional<std::string> read(std::string_view name);
    // The same bytes shared, without a copy when they are in memory; null for none.
    std::shared_ptr<const std::string> read_shared(std::string_view name);

    // A stored picture's thumbnail, if one was kept; none for a name not in the index.
    std::optional<std::string> read_thumbnail(std::string_view name);
    // Keeps the thumbnail of a stored picture; throws std::runtime_error.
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

    // The folder the pictures are in, for what is kept beside them.
    const DataFolder& folder() const { return folder_; }

  private:
    struct Entry {
        std::uint64_t counter;
        StoredShot shot;
        std::uint64_t size;
        std::shared_ptr<const std::string> bytes;  // for the newest ones only
        std::uint64_t thumbnail_size = 0;          // on disk, once kept
    };

    // With the lock held.
    std::vector<Entry>::iterator find_entry(std::string_view name);
    // Takes pictures whose files are gone from the index, with their thumbnails, naming those
    // that became something other than a file.
    void forget(const std::vector<std::string>& names);
    void skipped(const std::string& name);
    // With the lock held: drops the oldest cached bytes beyond the memory bound, and takes the
    // oldest pictures beyond the store's bounds out of the index, returning them.
    void trim_memory();
    std::vector<StoredShot> take_over_bounds();
    // Removes every file of a picture that has left the index: it and its thumbnail.
    void remove_files(const StoredShot& shot);
    // At start: counts the thumbnails of indexed pictures and removes every other entry there.
    void index_thumbnails();

    DataFolder folder_;
    DataFolder thumbnails_;  // the THUMBNAIL_FOLDER subfolder, each under its picture's name
    StoreBounds bounds_;
    std::mutex mutex_;
    std::vector<Entry> entries_;  // ascending counter
    std::uint64_t stored_bytes_ = 0;
    std::uint64_t next_counter_ = 1;
    std::vector<std::string> skipped_;
    std::function<void(const std::string&)> report_;
};

}  // namespace quillmere::receiver
