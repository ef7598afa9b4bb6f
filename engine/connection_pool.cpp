#include "engine/connection_pool.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillmere {

namespace {

// The scan loop's uploads and manual ones are all that overlap.
constexpr std::size_t MOST_IDLE = 2;

// curl's global set-up is not safe to race with handles being made on other threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Giving a handle back happens in a destructor: room made now, it never allocates.
ConnectionPool::ConnectionPool() {
    idle_.reserve(MOST_IDLE);
}

ConnectionPool::~ConnectionPool() {
    for (const Idle& idle : idle_) {
        curl_easy_cleanup(idle.handle);
    }
}

ConnectionPool::Lease ConnectionPool::take(const std::string& address) {
    std::vector<Idle> stale;
    CURL* handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto other = std::stable_partition(
            idle_.begin(), idle_.end(), [&](const Idle& idle) { return idle.address == address; });
        stale.assign(other, idle_.end());
        idle_.erase(other, idle_.end());
        if (!idle_.empty()) {
            handle = idle_.back().handle;
            idle_.pop_back();
        }
    }
    // Closing a connection may wait on the network: not under the lock.
    for (const Idle& idle : stale) {
        curl_easy_cleanup(idle.handle);
    }
    if (handle == nullptr) {
        init_curl_once();
        handle = curl_easy_init();
        if (handle == nullptr) throw std::runtime_error("cannot create an HTTP transfer");
    }
    return Lease(*this, handle, address);
}

void ConnectionPool::give_back(CURL* handle, std::string address) {
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < MOST_IDLE) {
            idle_.push_back(Idle{handle, std::move(address)});
            return;
        }
    }
    curl_easy_cleanup(handle);
}

ConnectionPool::Lease::Lease(ConnectionPool& owner, CURL* handle, std::string address)
    : owner_(owner), handle_(handle), address_(std::move(address)) {}

ConnectionPool::Lease::~Lease() {
    // The options point at the finished transfer's buffers; the connections stay.
    curl_easy_reset(handle_);
    if (succeeded_) {
        owner_.give_back(handle_, std::move(address_));
    } else {
        // After a failure nothing of the old state is trusted: the next transfer starts
        // afresh, with a new connection and a new handshake.
        curl_easy_cleanup(handle_);
    }
}

}  // namespace quillmere
