#include "receiver/connection_limits.h"

#include <algorithm>

namespace quillmere::receiver {

ConnectionLimits::ConnectionLimits(std::size_t per_address, std::size_t most_per_address,
                                   std::size_t in_all, std::size_t reserve, Clock::duration grace)
    : per_address_(per_address),
      most_per_address_(most_per_address),
      in_all_(in_all),
      reserve_(reserve),
      grace_(grace) {}

void ConnectionLimits::forget_closed() {
    entries_.remove_if([](const Entry& entry) { return entry.connection.expired(); });
}

template <typename Selects>
bool ConnectionLimits::push_out_oldest(Selects may_go) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const auto connection = it->connection.lock();
        if (connection && may_go(*it, *connection)) {
            entries_.erase(it);
            connection->close();
            return true;
        }
    }
    return false;
}

ConnectionLimits::Admission ConnectionLimits::admit(
    const std::shared_ptr<LimitedConnection>& connection, const std::string& address,
    Clock::time_point now) {
    forget_closed();
    const auto same_address = [&](const Entry& entry) { return entry.address == address; };
    const auto stale_of_same_address = [&](const Entry& entry, const LimitedConnection& other) {
        const auto since = other.waiting_since();
        return entry.address == address && since && now - *since >= grace_;
    };
    const auto of_address = [&] {
        return static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(), same_address));
    };
    while (of_address() >= per_address_ && push_out_oldest(stale_of_same_address)) {
    }
    const bool address_full = of_address() >= most_per_address_;
    for (const bool reserved : {false, true}) {
        if (!reserved && address_full) {
            continue;
        }
        const auto in_group = [reserved](const Entry& entry) { return entry.reserved == reserved; };
        const auto waiting_in_group = [&](const Entry& entry, const LimitedConnection& other) {
            return in_group(entry) && other.waiting_since().has_value();
        };
        const std::size_t bound = reserved ? reserve_ : in_all_;
        while (static_cast<std::size_t>(
                   std::count_if(entries_.begin(), entries_.end(), in_group)) >= bound &&
               push_out_oldest(waiting_in_group)) {
        }
        if (static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), in_group)) <
            bound) {
            entries_.push_back({connection, address, reserved});
            return reserved ? Admission::Reserved : Admission::Admitted;
        }
    }
    return Admission::Refused;
}

void ConnectionLimits::close_all() {
    for (const auto& entry : entries_) {
        if (const auto connection = entry.connection.lock()) {
            connection->close();
        }
    }
    entries_.clear();
}

}  // namespace quillmere::receiver
