#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillmere::receiver {

class SeatCounter;

// One client's place in something of bounded size, given back when the seat is destroyed.
class Seat {
  public:
    Seat() = default;
    Seat(Seat&& other) noexcept = default;
    Seat& operator=(Seat&& other) noexcept;
    ~Seat();

  private:
    friend class SeatCounter;
    Seat(std::shared_ptr<SeatCounter> counter, std::string address);
    void give_back();

    std::shared_ptr<SeatCounter> counter_;
    std::string address_;
};

// Counts the seats taken, in all and per client address, so that one address cannot take all
// of them while a room behind one address still fits. Safe to use from any thread; seats may
// outlive whoever made the counter.
class SeatCounter : public std::enable_shared_from_this<SeatCounter> {
  public:
    static std::shared_ptr<SeatCounter> create(std::size_t in_all, std::size_t per_address);

    // None when every seat is taken, or every seat the address may have.
    std::optional<Seat> take(const std::string& address);
    bool has_room(const std::string& address) const;

  private:
    friend class Seat;
    SeatCounter(std::size_t in_all, std::size_t per_address);
    bool has_room_locked(const std::string& address) const;
    void give_back(const std::string& address);

    const std::size_t in_all_;
    const std::size_t per_address_;
    mutable std::mutex mutex_;
    std::size_t taken_ = 0;
    std::unordered_map<std::string, std::size_t> per_address_taken_;
};

}  // namespace quillmere::receiver
