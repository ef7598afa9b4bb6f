#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

namespace quillmere::receiver {

// A connection as the limits see it.
class LimitedConnection {
  public:
    virtual ~LimitedConnection() = default;
    // True while it waits for a request's headers, which is all a silent or slow client ever
    // does; such a connection may be let go to make room.
    virtual bool is_waiting_for_request() const = 0;
    virtual void close() = 0;
};

// Bounds the connections open at once, per client address and in all. A new connection over a
// bound pushes out the oldest one of the same kind that is still waiting for its request, so
// clients that hold connections without sending cannot keep out one that sends at once.
// Used from the server's one thread only.
class ConnectionLimits {
  public:
    ConnectionLimits(std::size_t per_address, std::size_t in_all);

    // Counts the connection in, making room when needed; false when every connection in its way
    // is busy with a request, and then the caller closes the new one.
    bool admit(const std::shared_ptr<LimitedConnection>& connection, const std::string& address);

    // Closes every open connection.
    void close_all();

  private:
    struct Entry {
        std::weak_ptr<LimitedConnection> connection;
        std::string address;
    };

    // Lets go of the oldest waiting connection among those `counts` selects; false if none.
    template <typename Selects>
    bool push_out_oldest_waiting(Selects counts);
    void forget_closed();

    std::size_t per_address_;
    std::size_t in_all_;
    std::list<Entry> entries_;  // oldest first
};

}  // namespace quillmere::receiver
