#include "receiver/connection_limits.h"

#include <algorithm>

namespace quillmere::receiver {

ConnectionLimits::ConnectionLimits(std::size_t per_address, std::size_t in_all,
                                   Clock::duration grace)
    : per_address_(per_address), in_all_(in_all), grace_(grace) {}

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

bool ConnectionLimits::admit(const std::shared_ptr<LimitedConnection>& connection,
                             const std::string& address, Clock::time_point now) {
    forget_closed();
    const auto same_address = [&](const Entry& entry) { return entry.address == address; };
    const auto stale_of_same_address = [&](const Entry& entry, const LimitedConnection& other) {
        const auto since = other.waiting_since();
        return entry.address == address && since && now - *since >= grace_;
    };
    const auto waiting = [](const Entry&, const LimitedConnection& other) {
        return other.waiting_since().has_value();
    };
    while (static_cast<std::size_t>(
               std::count_if(entries_.begin(), entries_.end(), same_address)) >= per_address_ &&
           push_out_oldest(stale_of_same_address)) {
    }
    while (entries_.size() >= in_all_) {
        if (!push_out_oldest(waiting)) {
            return false;
        }
    }
    entries_.push_back({connection, address});
    return true;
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
