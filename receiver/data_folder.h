#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::receiver {

struct FolderFile {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;  // milliseconds since the Unix epoch
};

// The receiver's data folder, which only it should write to. Every file is opened by its name
// within the folder, never through a link: a link or any other odd entry planted there is
// neither read, served nor written through. One implementation per system.
class DataFolder {
  public:
    // Opens the folder, creating it when needed; throws std::runtime_error saying why not.
    explicit DataFolder(const std::filesystem::path& path);
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // The regular files in the folder; every other entry (a link, a folder, a device) is left
    // out and named to `odd`.
    std::vector<FolderFile> list(const std::function<void(const std::string&)>& odd) const;

    // The bytes of a regular file of at most `limit` bytes; none for anything else.
    std::optional<std::string> read(const std::string& name, std::uint64_t limit) const;
    // Whether the name is a regular file.
    bool holds_file(const std::string& name) const;
    // Whether anything at all has the name, a link included.
    bool has_entry(const std::string& name) const;

    // Writes the bytes to `temporary`, which must not exist yet, forces them to the disk, then
    // renames the file to `name` and makes the rename itself durable: after a crash at any
    // moment `name` is either absent or whole. Throws std::runtime_error saying what failed,
    // after removing the temporary file.
    void write_durably(const std::string& temporary, const std::string& name,
                       std::string_view bytes) const;
    // Removes the entry (never what a link points to); false when it could not be removed.
    bool remove(const std::string& name) const;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // the folder's descriptor where the system has one
};

}  // namespace quillmere::receiver
