#pragma once

#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quillmere::receiver {

// A connected socket let go by the loop that accepted it, for a loop on another thread to take
// up. Windows cannot move a socket to another completion port: there letting go fails.
struct LooseSocket {
    boost::asio::ip::tcp::socket::protocol_type protocol;
    boost::asio::ip::tcp::socket::native_handle_type handle;
};

// None when the socket cannot be let go; it then closes with its object.
std::optional<LooseSocket> let_go(boost::asio::ip::tcp::socket& socket);

// The socket on io's loop; none when it cannot be taken up (it is closed then).
std::optional<boost::asio::ip::tcp::socket> take_up(boost::asio::io_context& io,
                                                    const LooseSocket& loose);

}  // namespace quillmere::receiver
