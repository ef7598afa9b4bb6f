#include "tools/receiver/serving_lane.h"

#include <boost/asio/post.hpp>

#include "tools/receiver/http_connection.h"

namespace quillmere::receiver {

namespace asio = boost::asio;
using asio::ip::tcp;

ServingLane::ServingLane(std::size_t most_at_once, ReceiverRoutes& routes, EventHub& hub)
    : most_at_once_(most_at_once),
      routes_(routes),
      hub_(hub),
      active_(std::make_shared<std::atomic<std::size_t>>(0)),
      work_(asio::make_work_guard(io_)) {}

ServingLane::~ServingLane() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServingLane::start() {
    thread_ = std::thread([this] { io_.run(); });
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

bool ServingLane::has_room() const {
    return active_->load() < most_at_once_;
}

void ServingLane::take(
    tcp::socket socket, boost::beast::flat_buffer buffer,
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::empty_body>> head) {
    boost::system::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) {
        return;  // the socket closes with its object
    }
    const auto handle = socket.release(error);
    if (error) {
        return;
    }
    active_->fetch_add(1);
    asio::post(io_, [this, handle, protocol, buffer = std::move(buffer),
                     head = std::move(head)]() mutable {
        tcp::socket adopted(io_);
        boost::system::error_code error;
        adopted.assign(protocol, handle, error);
        // Counted out when the connection ends, whichever way.
        std::shared_ptr<void> place(nullptr, [active = active_](void*) { active->fetch_sub(1); });
        if (error) {
            return;
        }
        auto connection = std::make_shared<HttpConnection>(std::move(adopted), routes_, hub_,
                                                           nullptr, std::move(place));
        connections_.remove_if([](const auto& weak) { return weak.expired(); });
        connections_.push_back(connection);
        connection->resume(std::move(buffer), std::move(head));
    });
}

}  // namespace quillmere::receiver
