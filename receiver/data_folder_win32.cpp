#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "receiver/data_folder.h"

namespace quillmere::receiver {
namespace {

struct HandleClose {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

// Opens the entry itself, never what a link or junction points to; none unless it is a plain
// file.
OwnedHandle open_plain_file(const std::filesystem::path& path, DWORD access) {
    HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    OwnedHandle file(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return nullptr;
    }
    return file;
}

std::int64_t modified_ms(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    const auto when = entry.last_write_time(error);
    if (error) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::file_clock::to_sys(when).time_since_epoch())
        .count();
}

}  // namespace

DataFolder::DataFolder(const std::filesystem::path& path) : path_(path) {
    std::filesystem::create_directories(path_);
}

DataFolder::DataFolder(const DataFolder& parent, const std::string& name)
    : path_(parent.path_ / name) {
    CreateDirectoryW(path_.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throw failure("cannot open the folder " + path_.string());
    }
}

DataFolder::~DataFolder() = default;

std::vector<FolderFile> DataFolder::list(const std::function<void(const std::string&)>& odd) const {
    std::vector<FolderFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        const std::string name = entry.path().filename().string();
        std::error_code error;
        const auto status = entry.symlink_status(error);
        if (error || !std::filesystem::is_regular_file(status) ||
            !open_plain_file(entry.path(), FILE_READ_ATTRIBUTES)) {
            odd(name);
            continue;
        }
        files.push_back(
            {name, static_cast<std::uint64_t>(entry.file_size(error)), modified_ms(entry)});
    }
    return files;
}

std::optional<std::string> DataFolder::read(const std::string& name, std::uint64_t limit) const {
    const OwnedHandle file = open_plain_file(path_ / name, GENERIC_READ);
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) ||
        static_cast<std::uint64_t>(size.QuadPart) > limit) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr) || got == 0) {
            return std::nullopt;
        }
        done += got;
    }
    return bytes;
}

bool DataFolder::holds_file(const std::string& name) const {
    return open_plain_file(path_ / name, FILE_READ_ATTRIBUTES) != nullptr;
}

bool DataFolder::has_entry(const std::string& name) const {
    return GetFileAttributesW((path_ / name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DataFolder::write_durably(const std::string& temporary, const std::string& name,
                               std::string_view bytes) const {
    const std::filesystem::path temporary_path = path_ / temporary;
    const std::filesystem::path target = path_ / name;
    // CREATE_NEW fails on anything already there, a link included, and never follows one.
    HANDLE handle = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw failure("cannot create " + temporary_path.string());
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        ok = WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(handle);
    CloseHandle(handle);
    if (!ok) {
        const auto error = failure("cannot write " + temporary_path.string());
        DeleteFileW(temporary_path.c_str());
        throw error;
    }
    if (!MoveFileExW(temporary_path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const auto error = failure("cannot rename to " + target.string());
        DeleteFileW(temporary_path.c_str());
        throw error;
    }
}

FolderStream::~FolderStream() {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string FolderStream::read(std::size_t limit) {
    std::string bytes(limit, '\0');
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(limit, 1 << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &got, nullptr)) {
        got = 0;
    }
    bytes.resize(got);
    return bytes;
}

bool FolderStream::write(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, chunk, &written,
                       nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

std::unique_ptr<FolderStream> DataFolder::open_to_read(const std::string& name) const {
    OwnedHandle file = open_plain_file(path_ / name, GENERIC_READ);
    if (!file) {
        return nullptr;
    }
    return std::unique_ptr<FolderStream>(
        new FolderStream(reinterpret_cast<std::intptr_t>(file.release())));
}

std::unique_ptr<FolderStream> DataFolder::create(const std::string& name) const {
    // CREATE_NEW fails on anything already there, a link included, and never follows one.
    HANDLE handle = CreateFileW((path_ / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::unique_ptr<FolderStream>(new FolderStream(reinterpret_cast<std::intptr_t>(handle)));
}

bool DataFolder::rename(const std::string& from, const std::string& to) const {
    return MoveFileExW((path_ / from).c_str(), (path_ / to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
           0;
}

bool DataFolder::remove(const std::string& name) const {
    // DeleteFileW removes a link itself, not its target.
    return DeleteFileW((path_ / name).c_str()) != 0;
}

}  // namespace quillmere::receiver
