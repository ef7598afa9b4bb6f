#include "receiver/guess_throttle.h"

#include <algorithm>

namespace quillmere::receiver {
namespace {

// Above this many addresses, those that have stopped guessing are forgotten.
constexpr std::size_t ADDRESSES_REMEMBERED = 4096;

}  // namespace

GuessThrottle::GuessThrottle(std::size_t free_guesses, Clock::duration refill)
    : free_guesses_(static_cast<double>(free_guesses)), refill_(refill) {}

double GuessThrottle::refilled(const Bucket& bucket, Clock::time_point now) const {
    const double gained = std::chrono::duration<double>(now - bucket.updated) /
                          std::chrono::duration<double>(refill_);
    return std::min(free_guesses_, bucket.guesses + gained);
}

bool GuessThrottle::may_try(const std::string& address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = buckets_.find(address);
    return found == buckets_.end() || refilled(found->second, now) >= 1.0;
}

void GuessThrottle::failed(const std::string& address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (buckets_.size() >= ADDRESSES_REMEMBERED) {
        forget_full(now);
    }
    // Memory stays bounded even when a whole network guesses at once.
    if (buckets_.size() >= ADDRESSES_REMEMBERED && !buckets_.contains(address)) {
        return;
    }
    auto [it, added] = buckets_.try_emplace(address, Bucket{free_guesses_, now});
    Bucket& bucket = it->second;
    bucket.guesses = std::max(0.0, refilled(bucket, now) - 1.0);
    bucket.updated = now;
}

void GuessThrottle::forget_full(Clock::time_point now) {
    std::erase_if(buckets_,
                  [&](const auto& item) { return refilled(item.second, now) >= free_guesses_; });
}

}  // namespace quillmere::receiver
