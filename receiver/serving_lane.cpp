#include "receiver/serving_lane.h"

#include <optional>

#include <boost/asio/post.hpp>

#include "receiver/http_connection.h"
#include "receiver/socket_handover.h"
#include "receiver/thread_priority.h"

namespace quillmere::receiver {

namespace asio = boost::asio;
using asio::ip::tcp;

ServingLane::ServingLane(std::size_t most_at_once, std::size_t most_per_address,
                         const ConnectionServices& services)
    : services_(services),
      seats_(SeatCounter::create(most_at_once, most_per_address)),
      work_(asio::make_work_guard(io_)) {}

ServingLane::~ServingLane() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServingLane::start() {
    thread_ = std::thread([this] {
        give_way_to_uploads();
        io_.run();
    });
}

void ServingLane::stop() {
    asio::post(io_, [this] {
        for (const auto& weak : connections_) {
            if (const auto connection = weak.lock()) {
                connection->close();
            }
        }
        connections_.clear();
        work_.reset();
    });
}

bool ServingLane::has_room(const std::string& address) const {
    return seats_->has_room(address);
}

void ServingLane::take(
    tcp::socket socket, const std::string& address, boost::beast::flat_buffer buffer,
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::empty_body>> head) {
    // Given back when the connection ends, whichever way.
    std::optional<Seat> seat = seats_->take(address);
    const std::optional<ReleasedSocket> released = seat ? release_socket(socket) : std::nullopt;
    if (!released) {
        return;
    }
    asio::post(io_, [this, released = *released, seat = std::move(*seat),
                     buffer = std::move(buffer), head = std::move(head)]() mutable {
        std::optional<tcp::socket> adopted = adopt_socket(io_, released);
        if (!adopted) {
            return;
        }
        auto connection = std::make_shared<HttpConnection>(std::move(*adopted), services_, nullptr,
                                                           std::move(seat));
        connections_.remove_if([](const auto& weak) { return weak.expired(); });
        connections_.push_back(connection);
        connection->resume(std::move(buffer), std::move(head));
    });
}

}  // namespace quillmere::receiver
