#include "receiver/http_connection.h"

#include <chrono>
#include <exception>
#include <limits>

namespace quillmere::receiver {
namespace {

namespace beast = boost::beast;
using namespace std::chrono_literals;

// A client that means to send a request sends its headers at once.
constexpr auto HEADER_DEADLINE = 5s;
// A picture of the largest accepted size crosses any working network well within this.
constexpr auto BODY_DEADLINE = 60s;
constexpr auto WRITE_DEADLINE = 30s;
// The whole deck crosses a slow phone link (50 KB/s) within this when the store is a talk's.
constexpr auto DECK_DEADLINE = 10min;
constexpr auto LINGER_TIME = 1s;
constexpr std::size_t LINGER_BYTES = 4 * 1024 * 1024;
constexpr std::size_t DISCARD_CHUNK = 16 * 1024;

}  // namespace

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, ReceiverRoutes& routes,
                               EventHub& hub, ServingLane* lane, std::shared_ptr<void> place)
    : stream_(std::move(socket)),
      routes_(routes),
      hub_(hub),
      lane_(lane),
      place_(std::move(place)) {
    beast::error_code ignored;
    const auto peer = stream_.socket().remote_endpoint(ignored);
    client_ = peer.address().to_string();
}

void HttpConnection::start() {
    read_head();
}

void HttpConnection::resume(beast::flat_buffer buffer,
                            std::unique_ptr<http::request_parser<http::empty_body>> head) {
    buffer_ = std::move(buffer);
    head_parser_ = std::move(head);
    waiting_since_.reset();
    go_on_with_head();
}

void HttpConnection::close() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
}

void HttpConnection::read_head() {
    waiting_since_ = Clock::now();
    head_parser_ = std::make_unique<http::request_parser<http::empty_body>>();
    // The length is judged by the routes, which answer before reading an over-long body.
    head_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(HEADER_DEADLINE);
    http::async_read_header(stream_, buffer_, *head_parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->on_head(error);
                            });
}

void HttpConnection::on_head(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == boost::asio::error::operation_aborted) {
        close();
        return;
    }
    if (error) {
        send(ReceiverRoutes::malformed(11), true);
        return;
    }
    waiting_since_.reset();
    const RequestHead& head = head_parser_->get();
    if (auto refusal = routes_.answer_head(head, client_)) {
        refusal->keep_alive(false);
        send(std::move(*refusal), true);
        return;
    }
    // The presenter's upload stays here, where nothing but reading requests queues before it.
    if (lane_ != nullptr && !routes_.is_upload(head) && lane_->has_room()) {
        lane_->take(stream_.release_socket(), std::move(buffer_), std::move(head_parser_));
        return;
    }
    go_on_with_head();
}

void HttpConnection::go_on_with_head() {
    const RequestHead& head = head_parser_->get();
    if (beast::iequals(head[http::field::expect], "100-continue")) {
        const auto response = std::make_shared<Response>(http::status::continue_, head.version());
        response_ = response;
        stream_.expires_after(WRITE_DEADLINE);
        http::async_write(stream_, *response,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) {
                                  self->close();
                                  return;
                              }
                              self->read_body();
                          });
        return;
    }
    read_body();
}

void HttpConnection::read_body() {
    const std::uint64_t limit = routes_.body_limit(head_parser_->get());
    body_parser_.emplace(std::move(*head_parser_));
    head_parser_.reset();
    body_parser_->body_limit(limit);
    if (body_parser_->is_done()) {
        on_body({});
        return;
    }
    stream_.expires_after(BODY_DEADLINE);
    http::async_read(stream_, buffer_, *body_parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         self->on_body(error);
                     });
}

void HttpConnection::on_body(beast::error_code error) {
    if (error == http::error::body_limit) {
        Response refusal = routes_.body_too_large(body_parser_->get(), client_);
        refusal.keep_alive(false);
        send(std::move(refusal), true);
        return;
    }
    if (error == beast::error::timeout || error == boost::asio::error::operation_aborted ||
        error == http::error::end_of_stream || error == http::error::partial_message) {
        close();
        return;
    }
    if (error) {
        send(ReceiverRoutes::malformed(body_parser_->get().version()), true);
        return;
    }
    const Request request = body_parser_->release();
    body_parser_.reset();
    if (routes_.is_event_stream(request)) {
        hub_.subscribe(stream_.release_socket(), routes_.first_event());
        return;
    }
    Response response;
    try {
        if (!routes_.is_deck(request)) {
            response = routes_.answer(request, client_);
        } else if (auto deck = routes_.deck(request); std::holds_alternative<DeckResponse>(deck)) {
            send_deck(std::get<DeckResponse>(std::move(deck)));
            return;
        } else {
            response = std::get<Response>(std::move(deck));
        }
    } catch (const std::exception&) {
        // One request that could not be answered must not end the server for everyone.
        response = ReceiverRoutes::internal_error(request.version());
    }
    const bool close_after = !response.keep_alive();
    send(std::move(response), close_after);
}

void HttpConnection::send(Response response, bool close_after) {
    const auto sent = std::make_shared<Response>(std::move(response));
    response_ = sent;
    stream_.expires_after(WRITE_DEADLINE);
    http::async_write(
        stream_, *sent,
        [self = shared_from_this(), close_after](beast::error_code error, std::size_t) {
            self->on_sent(close_after, error);
        });
}

void HttpConnection::send_deck(DeckResponse response) {
    const auto sent = std::make_shared<DeckResponse>(std::move(response));
    response_ = sent;
    stream_.expires_after(DECK_DEADLINE);
    http::async_write(
        stream_, *sent,
        [self = shared_from_this(), close_after = !sent->keep_alive()](
            beast::error_code error, std::size_t) { self->on_sent(close_after, error); });
}

void HttpConnection::on_sent(bool close_after, beast::error_code error) {
    response_.reset();
    if (error) {
        close();
    } else if (close_after) {
        linger();
    } else {
        read_head();
    }
}

void HttpConnection::linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    discard_.resize(DISCARD_CHUNK);
    stream_.expires_after(LINGER_TIME);
    stream_.async_read_some(
        boost::asio::buffer(discard_),
        [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
            self->on_linger(error, bytes);
        });
}

void HttpConnection::on_linger(beast::error_code error, std::size_t bytes) {
    discarded_ += bytes;
    if (error || discarded_ > LINGER_BYTES) {
        close();
        return;
    }
    stream_.async_read_some(
        boost::asio::buffer(discard_),
        [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
            self->on_linger(error, bytes);
        });
}

}  // namespace quillmere::receiver
