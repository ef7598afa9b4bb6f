#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "receiver/seat_counter.h"

namespace quillmere::receiver {

class HttpConnection;
struct ConnectionServices;

// A thread and an io_context of their own for the audience's requests (the page, the list, the
// pictures), so that however many viewers fetch a picture at once, the server's thread stays
// free to accept connections, read requests and take the presenter's uploads. Only so many
// connections fit, and only so many of one address; the server keeps serving the others itself.
class ServingLane {
  public:
    ServingLane(std::size_t most_at_once, std::size_t most_per_address,
                const ConnectionServices& services);
    ~ServingLane();
    ServingLane(const ServingLane&) = delete;
    ServingLane& operator=(const ServingLane&) = delete;

    void start();
    // Callable from any thread: closes the lane's connections and ends its thread.
    void stop();

    // From the server's thread only: whether take() would be accepted now for the address.
    bool has_room(const std::string& address) const;
    // From the server's thread only: takes over a connection from the address whose request
    // head has been read, with what was read after it, and goes on from there.
    void take(
        boost::asio::ip::tcp::socket socket, const std::string& address,
        boost::beast::flat_buffer buffer,
        std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::empty_body>> head);

  private:
    const ConnectionServices& services_;
    std::shared_ptr<SeatCounter> seats_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::list<std::weak_ptr<HttpConnection>> connections_;  // on the lane's thread only
    std::thread thread_;
};

}  // namespace quillmere::receiver
