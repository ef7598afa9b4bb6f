#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "receiver/seat_counter.h"
#include "receiver/socket_handover.h"

namespace quillmere::receiver {

// The viewers subscribed to news of new pictures, each an open event stream
// (text/event-stream). They live on a thread and an io_context of their own, so that however
// many there are, telling them all never delays an upload. An idle stream costs no work
// beyond a comment every half minute that keeps proxies from closing it.
class EventHub {
  public:
    // With `shared_loop`, the streams live on that loop and its thread instead, and subscribe()
    // takes sockets of that loop: for where sockets cannot move between loops (see
    // socket_handover.h).
    // At most `max_subscribers` streams, and `per_address` of them from one client address.
    EventHub(std::size_t max_subscribers, std::size_t per_address,
             boost::asio::io_context* shared_loop = nullptr);
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Runs the hub's loop on its own thread until stop(); on a shared loop, only starts the
    // heartbeat.
    void start();
    // Callable from any thread: closes every stream and ends the thread.
    void stop();

    // Callable from any thread: takes over a connection whose request asked for the stream,
    // answers it with the stream's head and `first_event`, and keeps it open.
    void subscribe(boost::asio::ip::tcp::socket socket, std::string first_event);
    // Callable from any thread: sends the event to every subscriber.
    void publish(std::string event);

  private:
    class Stream;
    void adopt(boost::asio::ip::tcp::socket socket, std::string first_event);
    void drop(const std::shared_ptr<Stream>& stream);
    void beat();

    std::shared_ptr<SeatCounter> seats_;
    std::unique_ptr<boost::asio::io_context> own_io_;  // none on a shared loop
    boost::asio::io_context& io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::steady_timer heartbeat_;
    std::unordered_set<std::shared_ptr<Stream>> streams_;
    std::thread thread_;
};

}  // namespace quillmere::receiver
