#include "receiver/serving_lane.h"

#include <optional>

#include <boost/asio/post.hpp>

#include "receiver/http_connection.h"
#include "receiver/socket_handover.h"
#include "receiver/thread_priority.h"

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

bool ServingLane::has_room() const {
    return active_->load() < most_at_once_;
}

void ServingLane::take(
    tcp::socket socket, boost::beast::flat_buffer buffer,
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::empty_body>> head) {
    const std::optional<LooseSocket> loose = let_go(socket);
    if (!loose) {
        return;
    }
    active_->fetch_add(1);
    asio::post(io_, [this, loose = *loose, buffer = std::move(buffer),
                     head = std::move(head)]() mutable {
        // Counted out when the connection ends, whichever way.
        std::shared_ptr<void> place(nullptr, [active = active_](void*) { active->fetch_sub(1); });
        std::optional<tcp::socket> adopted = take_up(io_, loose);
        if (!adopted) {
            return;
        }
        auto connection = std::make_shared<HttpConnection>(std::move(*adopted), routes_, hub_,
                                                           nullptr, std::move(place));
        connections_.remove_if([](const auto& weak) { return weak.expired(); });
        connections_.push_back(connection);
        connection->resume(std::move(buffer), std::move(head));
    });
}

}  // namespace quillmere::receiver
