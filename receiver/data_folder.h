#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// A file opened within a DataFolder, read or written piece by piece.
class FolderStream {
  public:
    ~FolderStream();
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;

    // At most `limit` of the next bytes; empty at the end or after an error.
    std::string read(std::size_t limit);
    // False when not all the bytes could be written.
    bool write(std::string_view bytes);

  private:
    friend class DataFolder;
    explicit FolderStream(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

// The receiver's data folder, which only it should write to. Every file is opened by its name
// within the folder, never through a link: a link or any other odd entry planted there is
// neither read, served nor written through. One implementation per system.
class DataFolder {
  public:
    // Opens the folder, creating it when needed; throws std::runtime_error saying why not.
    explicit DataFolder(const std::filesystem::path& path);
    // Opens the subfolder `name` of `parent`, creating it when needed, the same way: a link
    // under that name is refused, never followed. Throws std::runtime_error saying why not.
    DataFolder(const DataFolder& parent, const std::string& name);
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
    // A regular file opened to be read; null for anything else.
    std::unique_ptr<FolderStream> open_to_read(const std::string& name) const;
    // A new file opened to be written; null when anything has the name already or it cannot be
    // made.
    std::unique_ptr<FolderStream> create(const std::string& name) const;
    // Renames an entry, replacing what has the new name; false when it could not.
    bool rename(const std::string& from, const std::string& to) const;
    // Removes the entry (never what a link points to); false when it could not be removed.
    bool remove(const std::string& name) const;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // the folder's descriptor where the system has one
};

}  // namespace quillmere::receiver
