#include "engine/kept_connections.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillmere {

namespace {

// The scan loop's uploads and manual ones are all that overlap.
constexpr std::size_t MOST_KEPT = 2;

// curl's global set-up is not safe to race with handles being made on other threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Giving a handle back happens in a destructor: room made now, it never allocates.
KeptConnections::KeptConnections() {
    kept_.reserve(MOST_KEPT);
}

KeptConnections::~KeptConnections() {
    for (const Kept& kept : kept_) {
        curl_easy_cleanup(kept.handle);
    }
}

KeptConnections::Lease KeptConnections::take(const std::string& address) {
    std::vector<Kept> stale;
    CURL* handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto other = std::stable_partition(
            kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.address == address; });
        stale.assign(other, kept_.end());
        kept_.erase(other, kept_.end());
        if (!kept_.empty()) {
            handle = kept_.back().handle;
            kept_.pop_back();
        }
    }
    // Closing a connection may wait on the network: not under the lock.
    for (const Kept& kept : stale) {
        curl_easy_cleanup(kept.handle);
    }
    if (handle == nullptr) {
        init_curl_once();
        handle = curl_easy_init();
        if (handle == nullptr) throw std::runtime_error("cannot create an HTTP transfer");
    }
    return Lease(*this, handle, address);
}

void KeptConnections::give_back(CURL* handle, std::string address) {
    {
        std::lock_guard lock(mutex_);
        if (kept_.size() < MOST_KEPT) {
            kept_.push_back(Kept{handle, std::move(address)});
            return;
        }
    }
    curl_easy_cleanup(handle);
}

KeptConnections::Lease::Lease(KeptConnections& owner, CURL* handle, std::string address)
    : owner_(owner), handle_(handle), address_(std::move(address)) {}

KeptConnections::Lease::~Lease() {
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
