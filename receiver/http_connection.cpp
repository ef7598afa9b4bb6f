#include "receiver/http_connection.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <variant>

namespace quillmere::receiver {
namespace {

namespace beast = boost::beast;
using namespace std::chrono_literals;

// A client that means to send a request sends its headers at once.
constexpr auto HEADER_DEADLINE = 5s;
// A body must arrive within this plus its length at the minimum rate, which any working link
// (a phone's poorest, a congested hall's Wi-Fi) keeps; a body that drips is cut off.
constexpr auto BODY_GRACE = 5s;
constexpr std::uint64_t MIN_BODY_BYTES_PER_SECOND = 32 * 1024;
constexpr auto BODY_SILENCE = 5s;
constexpr auto WRITE_DEADLINE = 30s;
// The whole deck crosses a slow phone link (50 KB/s) within this when the store is a talk's.
constexpr auto DECK_DEADLINE = 10min;
constexpr auto LINGER_TIME = 1s;
constexpr std::size_t LINGER_BYTES = 4 * 1024 * 1024;
constexpr std::size_t DISCARD_CHUNK = 16 * 1024;

}  // namespace

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket,
                               const ConnectionServices& services, ServingLane* lane, Seat seat)
    : stream_(std::move(socket)), services_(services), lane_(lane), seat_(std::move(seat)) {
    beast::error_code ignored;
    const auto peer = stream_.socket().remote_endpoint(ignored);
    client_ = peer.address().to_string();
}

void HttpConnection::start(bool presenters_only) {
    presenters_only_ = presenters_only;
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
        send(ReceiverRoutes::malformed(11), AfterSending::Linger);
        return;
    }
    waiting_since_.reset();
    const RequestHead& head = head_parser_->get();
    ReceiverRoutes& routes = services_.routes;
    const bool upload = routes.is_upload(head);
    if (presenters_only_ && !upload) {
        // At once: the reserve must be free again for the presenter.
        send(ReceiverRoutes::busy(head.version()), AfterSending::Close);
        return;
    }
    if (auto refusal = routes.answer_head(head, client_)) {
        refusal->keep_alive(false);
        send(std::move(*refusal), AfterSending::Linger);
        return;
    }
    if (upload) {
        // A chunked body's string may grow to twice the limit before the limit stops it.
        const auto length = head_parser_->content_length();
        auto share =
            services_.uploads_in_flight.take(length ? *length : 2 * routes.body_limit(head));
        if (!share) {
            send(ReceiverRoutes::busy(head.version()), AfterSending::Linger);
            return;
        }
        body_memory_ = std::move(*share);
    }
    // The presenter's upload stays here, where nothing but reading requests queues before it.
    if (lane_ != nullptr && !upload && lane_->has_room(client_)) {
        lane_->take(stream_.release_socket(), client_, std::move(buffer_), std::move(head_parser_));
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
    const std::uint64_t limit = services_.routes.body_limit(head_parser_->get());
    const std::uint64_t expected = head_parser_->content_length().value_or(limit);
    body_parser_.emplace(std::move(*head_parser_));
    head_parser_.reset();
    body_parser_->body_limit(limit);
    if (body_parser_->is_done()) {
        on_body({});
        return;
    }
    body_deadline_ =
        Clock::now() + BODY_GRACE + std::chrono::seconds(expected / MIN_BODY_BYTES_PER_SECOND);
    read_more_body();
}

void HttpConnection::read_more_body() {
    // A client that stops sending mid-body is let go long before the rate's deadline.
    stream_.expires_at(std::min(body_deadline_, Clock::now() + BODY_SILENCE));
    http::async_read_some(stream_, buffer_, *body_parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (!error && !self->body_parser_->is_done()) {
                                  self->read_more_body();
                                  return;
                              }
                              self->on_body(error);
                          });
}

void HttpConnection::on_body(beast::error_code error) {
    if (error == http::error::body_limit) {
        Response refusal = services_.routes.body_too_large(body_parser_->get(), client_);
        refusal.keep_alive(false);
        body_parser_.reset();
        body_memory_ = {};
        send(std::move(refusal), AfterSending::Linger);
        return;
    }
    if (error == beast::error::timeout || error == boost::asio::error::operation_aborted ||
        error == http::error::end_of_stream || error == http::error::partial_message) {
        close();
        return;
    }
    if (error) {
        send(ReceiverRoutes::malformed(body_parser_->get().version()), AfterSending::Linger);
        return;
    }
    const Request request = body_parser_->release();
    body_parser_.reset();
    ReceiverRoutes& routes = services_.routes;
    if (routes.is_event_stream(request)) {
        services_.hub.subscribe(stream_.release_socket(), routes.first_event());
        return;
    }
    Response response;
    try {
        if (!routes.is_deck(request)) {
            response = routes.answer(request, client_);
        } else if (auto deck = routes.deck(request); std::holds_alternative<DeckResponse>(deck)) {
            send_deck(std::get<DeckResponse>(std::move(deck)));
            return;
        } else {
            response = std::get<Response>(std::move(deck));
        }
    } catch (const std::exception&) {
        // One request that could not be answered must not end the server for everyone.
        response = ReceiverRoutes::internal_error(request.version());
    }
    body_memory_ = {};
    const auto after = response.keep_alive() ? AfterSending::ReadNext : AfterSending::Linger;
    send(std::move(response), after);
}

void HttpConnection::send(Response response, AfterSending after) {
    const auto sent = std::make_shared<Response>(std::move(response));
    response_ = sent;
    stream_.expires_after(WRITE_DEADLINE);
    http::async_write(stream_, *sent,
                      [self = shared_from_this(), after](beast::error_code error, std::size_t) {
                          self->on_sent(after, error);
                      });
}

void HttpConnection::send_deck(DeckResponse response) {
    const auto sent = std::make_shared<DeckResponse>(std::move(response));
    const auto after = sent->keep_alive() ? AfterSending::ReadNext : AfterSending::Linger;
    response_ = sent;
    stream_.expires_after(DECK_DEADLINE);
    http::async_write(stream_, *sent,
                      [self = shared_from_this(), after](beast::error_code error, std::size_t) {
                          self->on_sent(after, error);
                      });
}

void HttpConnection::on_sent(AfterSending after, beast::error_code error) {
    response_.reset();
    if (error || after == AfterSending::Close) {
        close();
    } else if (after == AfterSending::Linger) {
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
