#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quillmere {

// An allocator whose containers leave new elements uninitialised unless given a value: a
// pixel buffer is written in full after every resize, and zeroing it first would be a second
// pass over megabytes.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using PixelBuffer = std::vector<T, UninitialisedAllocator<T>>;

// Makes buffer size elements long for the caller to overwrite. It keeps its memory when that
// is large enough; otherwise it takes exactly size elements, where std::vector would take up
// to twice as many, and copies nothing over.
template <typename T>
void resize_for_overwrite(PixelBuffer<T>& buffer, std::size_t size) {
    if (size > buffer.capacity()) {
        buffer = PixelBuffer<T>();
        buffer.reserve(size);
    }
    buffer.resize(size);
}

}  // namespace quillmere
