#include "receiver/socket_handover.h"

namespace quillmere::receiver {

using boost::asio::ip::tcp;

std::optional<ReleasedSocket> release_socket(tcp::socket& socket) {
    boost::system::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) {
        return std::nullopt;
    }
    const auto handle = socket.release(error);
    if (error) {
        return std::nullopt;
    }
    return ReleasedSocket{protocol, handle};
}

std::optional<tcp::socket> adopt_socket(boost::asio::io_context& io,
                                        const ReleasedSocket& released) {
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.assign(released.protocol, released.handle, error);
    if (error) {
        return std::nullopt;
    }
    return socket;
}

}  // namespace quillmere::receiver
