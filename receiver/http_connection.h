#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "receiver/connection_limits.h"
#include "receiver/event_hub.h"
#include "receiver/memory_budget.h"
#include "receiver/receiver_routes.h"
#include "receiver/seat_counter.h"
#include "receiver/serving_lane.h"

namespace quillmere::receiver {

// What every connection answers through, shared by all of them.
struct ConnectionServices {
    ReceiverRoutes& routes;
    EventHub& hub;
    // What the uploads being read may hold in memory together.
    MemoryBudget& uploads_in_flight;
};

// One client connection: reads requests one after another and answers them through the routes.
// Every wait has a fixed deadline that no trickle of bytes extends: the whole header block
// must arrive within a few seconds (which also ends idle connections), and the body at a
// minimum rate; no more body bytes are read than the route allows, and an upload's body is
// read only once the memory for it is set aside. A request for the event stream hands the
// connection over to the hub, out of these limits.
class HttpConnection final : public LimitedConnection,
                             public std::enable_shared_from_this<HttpConnection> {
  public:
    // With a lane, a request other than an upload moves there once its head is read. On the
    // lane itself, `seat` is the connection's place there, held for as long as it lives.
    HttpConnection(boost::asio::ip::tcp::socket socket, const ConnectionServices& services,
                   ServingLane* lane, Seat seat = {});

    // With `presenters_only`, the connection was let in on the capacity kept for the
    // presenter, and any request but an upload is turned away.
    void start(bool presenters_only = false);
    // Goes on with a request whose head was read on another connection object.
    void resume(boost::beast::flat_buffer buffer,
                std::unique_ptr<http::request_parser<http::empty_body>> head);
    // The client's IP address, as text.
    const std::string& client() const { return client_; }
    std::optional<Clock::time_point> waiting_since() const override { return waiting_since_; }
    void close() override;

  private:
    void read_head();
    void on_head(boost::beast::error_code error);
    void go_on_with_head();
    void read_body();
    void read_more_body();
    void on_body(boost::beast::error_code error);
    enum class AfterSending { ReadNext, Linger, Close };
    void send(Response response, AfterSending after);
    // Sends the deck while it is made, under a deadline of its own: it may be large.
    void send_deck(DeckResponse response);
    void on_sent(AfterSending after, boost::beast::error_code error);
    // Stops sending, then reads and drops what the client still sends for a moment before
    // closing, so that the answer is not lost to a reset while the client is still writing.
    void linger();
    void on_linger(boost::beast::error_code error, std::size_t bytes);

    boost::beast::tcp_stream stream_;
    ConnectionServices services_;
    ServingLane* lane_;
    Seat seat_;
    bool presenters_only_ = false;
    std::string client_;
    boost::beast::flat_buffer buffer_;
    std::unique_ptr<http::request_parser<http::empty_body>> head_parser_;
    std::optional<http::request_parser<RequestBody>> body_parser_;
    Clock::time_point body_deadline_;
    BudgetShare body_memory_;         // an upload's, while its body is read and answered
    std::shared_ptr<void> response_;  // a Response or a DeckResponse, while it is sent
    std::vector<char> discard_;       // only while lingering
    std::size_t discarded_ = 0;
    std::optional<Clock::time_point> waiting_since_ = Clock::now();
};

}  // namespace quillmere::receiver
