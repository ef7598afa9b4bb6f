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
#include "receiver/receiver_routes.h"
#include "receiver/serving_lane.h"

namespace quillmere::receiver {

// One client connection: reads requests one after another and answers them through the routes.
// Every wait has a fixed deadline that no trickle of bytes extends: the whole header block
// must arrive within a few seconds (which also ends idle connections), the body within a
// bounded time, and no more body bytes are read than the route allows. A request for the event
// stream hands the connection over to the hub, out of these limits: a subscribed viewer is not
// a danger, however many share an address.
class HttpConnection final : public LimitedConnection,
                             public std::enable_shared_from_this<HttpConnection> {
  public:
    // With a lane, a request other than an upload moves there once its head is read; `place` is
    // held for as long as the connection lives.
    HttpConnection(boost::asio::ip::tcp::socket socket, ReceiverRoutes& routes, EventHub& hub,
                   ServingLane* lane, std::shared_ptr<void> place = nullptr);

    void start();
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
    void on_body(boost::beast::error_code error);
    void send(Response response, bool close_after);
    // Sends the deck while it is made, under a deadline of its own: it may be large.
    void send_deck(DeckResponse response);
    void on_sent(bool close_after, boost::beast::error_code error);
    // Stops sending, then reads and drops what the client still sends for a moment before
    // closing, so that the answer is not lost to a reset while the client is still writing.
    void linger();
    void on_linger(boost::beast::error_code error, std::size_t bytes);

    boost::beast::tcp_stream stream_;
    ReceiverRoutes& routes_;
    EventHub& hub_;
    ServingLane* lane_;
    std::shared_ptr<void> place_;
    std::string client_;
    boost::beast::flat_buffer buffer_;
    std::unique_ptr<http::request_parser<http::empty_body>> head_parser_;
    std::optional<http::request_parser<http::string_body>> body_parser_;
    std::shared_ptr<void> response_;  // a Response or a DeckResponse, while it is sent
    std::vector<char> discard_;       // only while lingering
    std::size_t discarded_ = 0;
    std::optional<Clock::time_point> waiting_since_ = Clock::now();
};

}  // namespace quillmere::receiver
