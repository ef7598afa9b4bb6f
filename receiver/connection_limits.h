#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::receiver {

// A connection as the limits see it.
class LimitedConnection {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~LimitedConnection() = default;
    // Since when it has been waiting for a request's headers, which is all a silent or slow
    // client ever does; none while it is busy with a request. A waiting one may be let go to
    // make room.
    virtual std::optional<Clock::time_point> waiting_since() const = 0;
    virtual void close() = 0;
};

// Bounds the connections open at once, in all and per client address. Over the bound in all,
// a new connection pushes out the oldest one that is waiting for its request, so clients that
// hold connections without sending cannot keep out one that sends at once. Over the bound per
// address, it pushes out the oldest of that address that has been waiting longer than `grace`:
// a room behind one address whose browsers all ask at the same moment is not cut off, while
// one that holds silent connections loses them to its own new ones. When every connection is
// busy, a few more are let in on a reserve kept for the presenter: a connection there may
// only upload, and a newer one pushes out the oldest there that is still waiting, so the
// audience cannot hold the reserve. Used from the server's one thread only.
class ConnectionLimits {
  public:
    using Clock = LimitedConnection::Clock;

    enum class Admission {
        Refused,   // the caller closes the new connection
        Admitted,  // within the bound in all
        Reserved,  // on the reserve: it may only upload
    };

    // `per_address` is where an address's silent connections start to give way, and
    // `most_per_address` what one address may hold at all; beyond that its newcomers may only
    // upload, on the reserve.
    ConnectionLimits(std::size_t per_address, std::size_t most_per_address, std::size_t in_all,
                     std::size_t reserve, Clock::duration grace);

    // Counts the connection in, making room when needed; refused when every connection in the
    // way, the reserve's included, is busy with a request.
    Admission admit(const std::shared_ptr<LimitedConnection>& connection,
                    const std::string& address, Clock::time_point now);

    // Closes every open connection.
    void close_all();

  private:
    struct Entry {
        std::weak_ptr<LimitedConnection> connection;
        std::string address;
        bool reserved;
    };

    // Lets go of the oldest connection that `may_go` selects; false if none.
    template <typename Selects>
    bool push_out_oldest(Selects may_go);
    void forget_closed();

    std::size_t per_address_;
    std::size_t most_per_address_;
    std::size_t in_all_;
    std::size_t reserve_;
    Clock::duration grace_;
    std::list<Entry> entries_;  // oldest first
};

}  // namespace quillmere::receiver
