#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace quillmere {

// Replies and errors of xcb are malloc'ed blocks.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Whether the server offers the extension (its version is still to be agreed on).
bool extension_present(xcb_connection_t* connection, xcb_extension_t* extension);

// The server's refusal of what, with its error code.
std::runtime_error x_error(const char* what, const xcb_generic_error_t& error);

// This process's mapping of a System V shared-memory segment.
struct ProcessDetach {
    void operator()(std::uint8_t* address) const;
};
using SharedMapping = std::unique_ptr<std::uint8_t, ProcessDetach>;

// A segment mapped here and attached to the X server, which writes grabs into it.
struct ShmSegment {
    xcb_connection_t* connection;
    xcb_shm_seg_t id;
    SharedMapping memory;
    std::size_t size;
};
struct ShmSegmentDeleter {
    void operator()(ShmSegment* segment) const;
};
using ShmSegmentPtr = std::unique_ptr<ShmSegment, ShmSegmentDeleter>;

// Makes a segment of size bytes and attaches it to the server; throws when either side
// cannot (a remote server cannot reach this machine's memory).
ShmSegmentPtr attach_segment(xcb_connection_t* connection, std::size_t size);

// Whether the server speaks MIT-SHM.
bool server_has_shm(xcb_connection_t* connection);

}  // namespace quillmere
