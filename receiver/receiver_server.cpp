#include "receiver/receiver_server.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "receiver/http_connection.h"
#include "receiver/open_file_limit.h"
#include "receiver/reachable_hosts.h"
#include "receiver/url_text.h"
#include "receiver/webp_check.h"

namespace quillmere::receiver {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Connections that are not streams: a request on its way or a kept-alive one between requests.
// The bound per address is far above a browser's six, and only silent connections give way
// to it (see ConnectionLimits).
constexpr std::size_t CONNECTIONS_PER_ADDRESS = 256;
// What one address may hold busy at all, so that it cannot take every connection: far above
// what a hall's phones behind one NAT address ask for at once.
constexpr std::size_t MOST_CONNECTIONS_PER_ADDRESS = 1024;
constexpr std::size_t MOST_CONNECTIONS_IN_ALL = 4096;
// An honest client sends its request as soon as it is connected; one that has said nothing for
// this long may give way to newer connections from its address.
constexpr auto SILENCE_ALLOWED = std::chrono::seconds(1);
// Connections let in, once every other one is busy, for the presenter's uploads alone.
constexpr std::size_t PRESENTER_RESERVE = 64;
// Of the serving lane and of the event streams, what one address may hold: a hall's Wi-Fi
// behind one NAT address holds one stream and a few requests per phone.
constexpr std::size_t LANE_PER_ADDRESS = 1024;
constexpr std::size_t STREAMS_PER_ADDRESS = 2048;
// Descriptors kept for the listening socket, the store's files and the like.
constexpr std::size_t RESERVED_FILES = 64;
// What uploads being read may hold together: a few presenters' pictures at once, and at
// least enough for several of the program's own, which are far below the largest accepted.
constexpr std::uint64_t UPLOADS_AT_ONCE = 4;
constexpr std::uint64_t LEAST_UPLOAD_MEMORY = 32 * 1024 * 1024;
// The newest pictures' bytes kept in memory (beside the newest, always kept).
constexpr std::uint64_t PICTURES_IN_MEMORY = 32 * 1024 * 1024;

std::size_t connections_in_all(std::size_t open_files) {
    return std::clamp<std::size_t>(open_files / 4, 64, MOST_CONNECTIONS_IN_ALL);
}

// The connections of the server's thread, its reserve and as many again in the serving lane.
std::size_t viewers_in_all(std::size_t open_files) {
    const std::size_t taken =
        2 * connections_in_all(open_files) + PRESENTER_RESERVE + RESERVED_FILES;
    return open_files > taken + 16 ? open_files - taken : 16;
}

std::uint64_t upload_memory(const ReceiverOptions& options) {
    return std::max(UPLOADS_AT_ONCE * UploadRules(options).body_limit(), LEAST_UPLOAD_MEMORY);
}

bool is_whole_picture(std::string_view bytes) {
    return std::holds_alternative<WebpInfo>(check_webp(bytes, MAX_PIXELS_LIMIT));
}

// Windows ties a socket to the completion port it was first used with, so there the server's
// own thread serves the audience's requests and holds their event streams too.
#ifdef _WIN32
constexpr bool AUDIENCE_LANE = false;
#else
constexpr bool AUDIENCE_LANE = true;
#endif

std::string host_for_url(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::string bind_failure_reason(const std::error_code& error) {
    switch (static_cast<std::errc>(error.value())) {
        case std::errc::address_in_use:
            return "the port is already in use (is another receiver running?)";
        case std::errc::permission_denied:
        case std::errc::operation_not_permitted:
            return "permission denied (ports below 1024 need root; pick a higher port)";
        case std::errc::address_not_available:
            return "no such address on this machine";
        default:
            return error.message();
    }
}

ReceiverServer::ReceiverServer(ReceiverOptions options, std::ostream& log)
    : options_(std::move(options)),
      open_file_limit_(raise_open_file_limit()),
      max_viewers_(viewers_in_all(open_file_limit_)),
      store_(options_.data_dir, is_whole_picture,
             {options_.keep, options_.max_store_bytes, PICTURES_IN_MEMORY}),
      routes_(options_, store_, log),
      acceptor_(io_),
      signals_(io_),
      retry_timer_(io_),
      limits_(CONNECTIONS_PER_ADDRESS, MOST_CONNECTIONS_PER_ADDRESS,
              connections_in_all(open_file_limit_), PRESENTER_RESERVE, SILENCE_ALLOWED),
      hub_(max_viewers_, STREAMS_PER_ADDRESS, AUDIENCE_LANE ? nullptr : &io_),
      uploads_in_flight_(MemoryBudget::create(upload_memory(options_))),
      services_{routes_, hub_, *uploads_in_flight_},
      lane_(connections_in_all(open_file_limit_), LANE_PER_ADDRESS, services_) {
    routes_.on_stored(
        [this](const StoredShot& shot) { hub_.publish(ReceiverRoutes::shot_event(shot)); });
    store_.report_skipped_to([this](const std::string& name) {
        routes_.log_line("left out " + printable_text(name) +
                         " of the data folder: not a file the receiver wrote");
    });
}

int ReceiverServer::bind() {
    const std::string where = options_.host + ":" + std::to_string(options_.port);
    boost::system::error_code error;
    tcp::endpoint endpoint;
    const auto address = asio::ip::make_address(options_.host, error);
    if (!error) {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(options_.port));
    } else {
        tcp::resolver resolver(io_);
        const auto found = resolver.resolve(options_.host, std::to_string(options_.port),
                                            tcp::resolver::numeric_service, error);
        if (error || found.empty()) {
            throw std::runtime_error("cannot listen on " + where + ": no such address (" +
                                     options_.host + " is not a name of this machine)");
        }
        endpoint = found.begin()->endpoint();
    }
    // With SO_REUSEADDR but not SO_REUSEPORT: a second receiver on a busy port fails.
    acceptor_.open(endpoint.protocol(), error);
    if (!error) {
        acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor_.bind(endpoint, error);
    }
    if (!error) {
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw std::runtime_error(
            "cannot listen on " + where + ": " +
            bind_failure_reason(std::error_code(error.value(), std::generic_category())));
    }
    port_ = acceptor_.local_endpoint().port();
    // A wildcard address reaches nothing: the first interface's address stands for it.
    const auto hosts = reachable_hosts(options_.host);
    const std::string host = hosts.empty() ? "127.0.0.1" : hosts.front().host;
    routes_.set_own_authority(host + ":" + std::to_string(port_));
    return port_;
}

void ReceiverServer::stop_on_signals() {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.async_wait([this](const boost::system::error_code& error, int) {
        if (!error) {
            shut_down();
        }
    });
}

void ReceiverServer::run() {
    hub_.start();
    lane_.start();
    accept();
    io_.run();
}

void ReceiverServer::stop() {
    asio::post(io_, [this] { shut_down(); });
}

void ReceiverServer::shut_down() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    signals_.cancel(ignored);
    retry_timer_.cancel();
    limits_.close_all();
    hub_.stop();
    lane_.stop();
}

std::string ReceiverServer::base_url() const {
    return "http://" + host_for_url(options_.host) + ":" + std::to_string(port_);
}

void ReceiverServer::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (!error) {
            auto connection = std::make_shared<HttpConnection>(std::move(socket), services_,
                                                               AUDIENCE_LANE ? &lane_ : nullptr);
            const auto admission =
                limits_.admit(connection, connection->client(), std::chrono::steady_clock::now());
            if (admission == ConnectionLimits::Admission::Refused) {
                connection->close();
            } else {
                connection->start(admission == ConnectionLimits::Admission::Reserved);
            }
            accept();
            return;
        }
        // Out of descriptors or a similar passing shortage: wait a little instead of spinning.
        retry_timer_.expires_after(std::chrono::milliseconds(100));
        retry_timer_.async_wait([this](const boost::system::error_code& wait_error) {
            if (!wait_error && acceptor_.is_open()) {
                accept();
            }
        });
    });
}

}  // namespace quillmere::receiver
