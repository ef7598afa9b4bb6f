#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <httplib.h>

#include "tools/receiver/receiver_options.h"
#include "tools/receiver/shot_store.h"
#include "tools/receiver/webp_check.h"

namespace quillmere::receiver {

// The HTTP side of the receiver: POST /upload stores a WebP picture, GET /shots/NAME.webp
// serves one, GET / is the audience page and GET /shots.json lists what is stored.
class ReceiverServer {
  public:
    // Opens the store (which may throw std::filesystem::filesystem_error); `log` gets one line
    // per upload and must outlive the server.
    ReceiverServer(ReceiverOptions options, std::ostream& log);

    // Binds the listening socket and returns the port, the chosen one when the options ask for
    // port 0; throws std::runtime_error when the address cannot be bound.
    int bind();
    // Serves until stop(); call after bind().
    void run();
    // Callable from any thread; does nothing unless the server is running.
    void stop();
    bool is_running() const { return server_.is_running(); }

    // "http://HOST:PORT" for the bound address.
    std::string base_url() const;

  private:
    struct Refusal {
        int status;
        std::string msg;
    };

    std::variant<WebpInfo, Refusal> inspect_upload(const httplib::Request& req) const;
    void handle_upload(const httplib::Request& req, httplib::Response& res);
    void handle_shot(const httplib::Request& req, httplib::Response& res) const;
    void handle_list(httplib::Response& res) const;
    httplib::Server::HandlerResponse handle_error(const httplib::Request& req,
                                                  httplib::Response& res);
    void refuse(const httplib::Request& req, httplib::Response& res, const Refusal& refusal);
    std::string authority_for(const httplib::Request& req) const;
    void log_line(std::string_view text);

    ReceiverOptions options_;
    ShotStore store_;
    httplib::Server server_;
    std::ostream& log_;
    std::mutex log_mutex_;
    int port_ = 0;
};

}  // namespace quillmere::receiver
