#include "receiver/seat_counter.h"

namespace quillmere::receiver {

Seat::Seat(std::shared_ptr<SeatCounter> counter, std::string address)
    : counter_(std::move(counter)), address_(std::move(address)) {}

Seat& Seat::operator=(Seat&& other) noexcept {
    if (this != &other) {
        give_back();
        counter_ = std::move(other.counter_);
        address_ = std::move(other.address_);
    }
    return *this;
}

Seat::~Seat() {
    give_back();
}

void Seat::give_back() {
    if (counter_) {
        counter_->give_back(address_);
        counter_.reset();
    }
}

std::shared_ptr<SeatCounter> SeatCounter::create(std::size_t in_all, std::size_t per_address) {
    return std::shared_ptr<SeatCounter>(new SeatCounter(in_all, per_address));
}

SeatCounter::SeatCounter(std::size_t in_all, std::size_t per_address)
    : in_all_(in_all), per_address_(per_address) {}

bool SeatCounter::has_room_locked(const std::string& address) const {
    if (taken_ >= in_all_) {
        return false;
    }
    const auto found = per_address_taken_.find(address);
    return found == per_address_taken_.end() || found->second < per_address_;
}

bool SeatCounter::has_room(const std::string& address) const {
    const std::lock_guard lock(mutex_);
    return has_room_locked(address);
}

std::optional<Seat> SeatCounter::take(const std::string& address) {
    const std::lock_guard lock(mutex_);
    if (!has_room_locked(address)) {
        return std::nullopt;
    }
    ++taken_;
    ++per_address_taken_[address];
    return Seat(shared_from_this(), address);
}

void SeatCounter::give_back(const std::string& address) {
    const std::lock_guard lock(mutex_);
    --taken_;
    const auto found = per_address_taken_.find(address);
    if (--found->second == 0) {
        per_address_taken_.erase(found);
    }
}

}  // namespace quillmere::receiver
