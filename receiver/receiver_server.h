#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "receiver/connection_limits.h"
#include "receiver/event_hub.h"
#include "receiver/http_connection.h"
#include "receiver/memory_budget.h"
#include "receiver/receiver_options.h"
#include "receiver/receiver_routes.h"
#include "receiver/serving_lane.h"
#include "receiver/shot_store.h"

namespace quillmere::receiver {

// The receiver's network side: one thread that accepts connections within the limits and
// reads their requests and takes the presenter's uploads, the event hub's thread that holds
// the viewers' streams, and the serving lane's thread that answers the audience's requests.
class ReceiverServer {
  public:
    // Opens the store (which may throw std::filesystem::filesystem_error); `log` gets one line
    // per upload and must outlive the server.
    ReceiverServer(ReceiverOptions options, std::ostream& log);

    // Binds the listening socket and returns the port, the chosen one when the options ask for
    // port 0; throws std::runtime_error saying why when the address cannot be bound.
    int bind();
    // Ends run() on SIGINT and SIGTERM.
    void stop_on_signals();
    // Serves until stop() or a signal; call after bind().
    void run();
    // Callable from any thread: closes the listening socket and every connection at once.
    void stop();

    // "http://HOST:PORT" for the bound address.
    std::string base_url() const;
    const ReceiverOptions& options() const { return options_; }
    // How many viewers may hold a stream at once, and the open-file limit that decided it.
    std::size_t max_viewers() const { return max_viewers_; }
    std::size_t open_file_limit() const { return open_file_limit_; }
    // What the uploads being read may hold in memory together.
    std::uint64_t upload_memory_budget() const { return uploads_in_flight_->total(); }

  private:
    void accept();
    void shut_down();

    ReceiverOptions options_;
    std::size_t open_file_limit_;
    std::size_t max_viewers_;
    ShotStore store_;
    ReceiverRoutes routes_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::signal_set signals_;
    boost::asio::steady_timer retry_timer_;
    ConnectionLimits limits_;
    EventHub hub_;
    std::shared_ptr<MemoryBudget> uploads_in_flight_;
    ConnectionServices services_;
    ServingLane lane_;
    int port_ = 0;
};

// Why a listening address could not be taken, in words a user can act on.
std::string bind_failure_reason(const std::error_code& error);

}  // namespace quillmere::receiver
