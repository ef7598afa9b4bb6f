#include "receiver/socket_handover.h"

namespace quillmere::receiver {

using boost::asio::ip::tcp;

std::optional<LooseSocket> let_go(tcp::socket& socket) {
    boost::system::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) {
        return std::nullopt;
    }
    const auto handle = socket.release(error);
    if (error) {
        return std::nullopt;
    }
    return LooseSocket{protocol, handle};
}

std::optional<tcp::socket> take_up(boost::asio::io_context& io, const LooseSocket& loose) {
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.assign(loose.protocol, loose.handle, error);
    if (error) {
        return std::nullopt;
    }
    return socket;
}

}  // namespace quillmere::receiver
