#include "receiver/event_hub.h"

#include <deque>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace quillmere::receiver {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Proxies commonly close a response that says nothing for a minute.
constexpr auto HEARTBEAT_INTERVAL = 30s;
// A viewer whose socket takes no bytes for this long has gone away without saying so.
constexpr auto STUCK_WRITE = 60s;
// Events that may wait for one slow viewer before it is let go; it reconnects and catches up.
constexpr std::size_t MAX_QUEUED = 32;

constexpr std::string_view STREAM_HEAD =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "X-Accel-Buffering: no\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n"
    "retry: 2000\n\n";

}  // namespace

class EventHub::Stream : public std::enable_shared_from_this<Stream> {
  public:
    Stream(tcp::socket socket, Seat seat, EventHub& hub)
        : socket_(std::move(socket)), seat_(std::move(seat)), hub_(hub) {}

    // Queues the bytes; false when the viewer is too far behind and should be let go.
    bool send(std::shared_ptr<const std::string> bytes) {
        if (queue_.size() >= MAX_QUEUED) {
            return false;
        }
        queue_.push_back(std::move(bytes));
        if (queue_.size() == 1) {
            write_front();
        }
        return true;
    }

    // Notices a viewer that closes: a stream's client sends nothing after its request.
    void watch() {
        socket_.async_wait(tcp::socket::wait_read,
                           [self = shared_from_this()](const boost::system::error_code& error) {
                               if (error != asio::error::operation_aborted) {
                                   self->hub_.drop(self);
                               }
                           });
    }

    bool stuck(Clock::time_point now) const {
        return !queue_.empty() && now - writing_since_ > STUCK_WRITE;
    }

    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

  private:
    void write_front() {
        writing_since_ = Clock::now();
        asio::async_write(socket_, asio::buffer(*queue_.front()),
                          [self = shared_from_this()](const boost::system::error_code& error,
                                                      std::size_t) { self->on_written(error); });
    }

    void on_written(const boost::system::error_code& error) {
        if (error) {
            if (error != asio::error::operation_aborted) {
                hub_.drop(shared_from_this());
            }
            return;
        }
        queue_.pop_front();
        if (!queue_.empty()) {
            write_front();
        }
    }

    tcp::socket socket_;
    Seat seat_;
    EventHub& hub_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    Clock::time_point writing_since_;
};

EventHub::EventHub(std::size_t max_subscribers, std::size_t per_address,
                   asio::io_context* shared_loop)
    : seats_(SeatCounter::create(max_subscribers, per_address)),
      own_io_(shared_loop ? nullptr : std::make_unique<asio::io_context>()),
      io_(shared_loop ? *shared_loop : *own_io_),
      work_(asio::make_work_guard(io_)),
      heartbeat_(io_) {}

EventHub::~EventHub() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void EventHub::start() {
    beat();
    if (own_io_) {
        thread_ = std::thread([this] { io_.run(); });
    }
}

void EventHub::stop() {
    asio::post(io_, [this] {
        heartbeat_.cancel();
        for (const auto& stream : streams_) {
            stream->close();
        }
        streams_.clear();
        work_.reset();
    });
}

void EventHub::subscribe(tcp::socket socket, std::string first_event) {
    if (!own_io_) {
        // The socket is of the hub's loop already.
        asio::post(io_, [this, socket = std::move(socket),
                         first_event = std::move(first_event)]() mutable {
            adopt(std::move(socket), std::move(first_event));
        });
        return;
    }
    const std::optional<ReleasedSocket> released = release_socket(socket);
    if (!released) {
        return;
    }
    asio::post(io_, [this, released = *released, first_event = std::move(first_event)]() mutable {
        if (std::optional<tcp::socket> socket = adopt_socket(io_, released)) {
            adopt(std::move(*socket), std::move(first_event));
        }
    });
}

void EventHub::adopt(tcp::socket socket, std::string first_event) {
    boost::system::error_code error;
    const auto peer = socket.remote_endpoint(error);
    std::optional<Seat> seat = error ? std::nullopt : seats_->take(peer.address().to_string());
    if (!seat) {
        // The page falls back to asking now and then, and tries the stream again later.
        return;
    }
    auto stream = std::make_shared<Stream>(std::move(socket), std::move(*seat), *this);
    streams_.insert(stream);
    stream->send(std::make_shared<const std::string>(std::string(STREAM_HEAD) + first_event));
    stream->watch();
}

void EventHub::publish(std::string event) {
    auto bytes = std::make_shared<const std::string>(std::move(event));
    asio::post(io_, [this, bytes = std::move(bytes)] {
        std::vector<std::shared_ptr<Stream>> behind;
        for (const auto& stream : streams_) {
            if (!stream->send(bytes)) {
                behind.push_back(stream);
            }
        }
        for (const auto& stream : behind) {
            drop(stream);
        }
    });
}

void EventHub::drop(const std::shared_ptr<Stream>& stream) {
    stream->close();
    streams_.erase(stream);
}

void EventHub::beat() {
    heartbeat_.expires_after(HEARTBEAT_INTERVAL);
    heartbeat_.async_wait([this](const boost::system::error_code& error) {
        if (error) {
            return;
        }
        const auto comment = std::make_shared<const std::string>(":\n\n");
        const auto now = Clock::now();
        std::vector<std::shared_ptr<Stream>> gone;
        for (const auto& stream : streams_) {
            if (stream->stuck(now) || !stream->send(comment)) {
                gone.push_back(stream);
            }
        }
        for (const auto& stream : gone) {
            drop(stream);
        }
        beat();
    });
}

}  // namespace quillmere::receiver
