#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "receiver/durable_file.h"

namespace quillmere::receiver {
namespace {

[[noreturn]] void fail(const std::filesystem::path& temporary, const std::string& what) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    throw std::runtime_error(what + " (error " + std::to_string(error) + ")");
}

}  // namespace

void write_file_durably(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        std::string_view bytes) {
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + temporary.string() + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok) {
        fail(temporary, "cannot write " + temporary.string());
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail(temporary, "cannot rename to " + target.string());
    }
}

}  // namespace quillmere::receiver
