#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillmere::receiver {

// Slows the guessing of the token from one address: a few wrong tokens are free, after which
// the address may try once per `refill` and is otherwise refused before its token is looked
// at. An address that has not sent wrong tokens is never slowed. Safe from any thread.
class GuessThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    GuessThrottle(std::size_t free_guesses, Clock::duration refill);

    // Whether the address may have a token checked now.
    bool may_try(const std::string& address, Clock::time_point now);
    // Counts a wrong or missing token from the address.
    void failed(const std::string& address, Clock::time_point now);

  private:
    struct Bucket {
        double guesses;
        Clock::time_point updated;
    };
    double refilled(const Bucket& bucket, Clock::time_point now) const;
    void forget_full(Clock::time_point now);

    const double free_guesses_;
    const Clock::duration refill_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;  // only addresses that guessed wrong
};

}  // namespace quillmere::receiver
