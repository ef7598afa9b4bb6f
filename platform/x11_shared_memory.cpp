#include "platform/x11_shared_memory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quillmere {

bool extension_present(xcb_connection_t* connection, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, extension);
    return reply != nullptr && reply->present;
}

std::runtime_error x_error(const char* what, const xcb_generic_error_t& error) {
    return std::runtime_error(std::string(what) + "（X 错误码 " + std::to_string(error.error_code) +
                              "）");
}

void ProcessDetach::operator()(std::uint8_t* address) const {
    shmdt(address);
}

void ShmSegmentDeleter::operator()(ShmSegment* segment) const {
    xcb_shm_detach(segment->connection, segment->id);
    xcb_flush(segment->connection);
    delete segment;
}

ShmSegmentPtr attach_segment(xcb_connection_t* connection, std::size_t size) {
    const int shm_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm_id < 0) {
        throw std::runtime_error(std::string("无法分配共享内存：") + std::strerror(errno));
    }
    void* address = shmat(shm_id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        const int error = errno;
        shmctl(shm_id, IPC_RMID, nullptr);
        throw std::runtime_error(std::string("无法映射共享内存：") + std::strerror(error));
    }
    SharedMapping memory(static_cast<std::uint8_t*>(address));
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    const XcbPtr<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_shm_attach_checked(connection, id, shm_id, 0)));
    // Marked for removal now, the segment disappears once both sides have detached, even
    // if this process dies.
    shmctl(shm_id, IPC_RMID, nullptr);
    if (error) {
        throw x_error("X 服务器无法挂接共享内存", *error);
    }
    return ShmSegmentPtr(new ShmSegment{connection, id, std::move(memory), size});
}

bool server_has_shm(xcb_connection_t* connection) {
    if (!extension_present(connection, &xcb_shm_id)) {
        return false;
    }
    const XcbPtr<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version != nullptr;
}

}  // namespace quillmere
