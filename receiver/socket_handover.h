#pragma once

#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quillmere::receiver {

// A connected socket released by the loop that accepted it, for a loop on another thread to
// adopt. Windows cannot move a socket to another completion port: there releasing fails.
struct ReleasedSocket {
    boost::asio::ip::tcp::socket::protocol_type protocol;
    boost::asio::ip::tcp::socket::native_handle_type handle;
};

// None when the socket cannot be released; it then closes with its object.
std::optional<ReleasedSocket> release_socket(boost::asio::ip::tcp::socket& socket);

// The socket on io's loop; none when it cannot be adopted (it is closed then).
std::optional<boost::asio::ip::tcp::socket> adopt_socket(boost::asio::io_context& io,
                                                         const ReleasedSocket& released);

}  // namespace quillmere::receiver
