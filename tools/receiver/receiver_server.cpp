#include "tools/receiver/receiver_server.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/local_time.h"
#include "tools/receiver/audience_page.h"

namespace quillmere::receiver {
namespace {

using Json = nlohmann::ordered_json;

// Room for the multipart framing around a picture of the largest accepted size.
constexpr std::size_t MULTIPART_OVERHEAD = 64 * 1024;
constexpr std::size_t LISTED_SHOTS = 200;
constexpr const char* NO_PART_MESSAGE =
    "no \"data\" part: the multipart body is empty or malformed";

// Takes as long for every secret of a given length wherever the first difference is.
bool equal_in_constant_time(std::string_view given, std::string_view expected) {
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ expected[i]);
    }
    return difference == 0;
}

// A field name fit to quote in a reply or a log line: printable ASCII, shortened.
std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text.substr(0, 40)) {
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text.size() > 40 ? shown + "..." : shown;
}

bool is_authority(std::string_view host) {
    return !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

std::string status_text(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 413:
            return "request too large";
        default:
            return "request failed";
    }
}

void reply_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

ReceiverServer::ReceiverServer(ReceiverOptions options, std::ostream& log)
    : options_(std::move(options)), store_(options_.data_dir), log_(log) {
    server_.set_payload_max_length(options_.max_bytes + MULTIPART_OVERHEAD);
    // Without SO_REUSEPORT: a second receiver on a busy port must fail, not share it.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    server_.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    server_.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
        handle_upload(req, res);
    });
    server_.Get(R"(/shots/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        handle_shot(req, res);
    });
    server_.Get("/shots.json",
                [this](const httplib::Request&, httplib::Response& res) { handle_list(res); });
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(audience_page()), "text/html; charset=utf-8");
    });
    server_.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            return handle_error(req, res);
        }));
    server_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            reply_json(res, 500, {{"code", 500}, {"msg", "internal error"}});
        });
}

int ReceiverServer::bind() {
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port(options_.host);
        if (port_ < 0) {
            port_ = 0;
        }
    } else if (server_.bind_to_port(options_.host, options_.port)) {
        port_ = options_.port;
    }
    if (port_ == 0) {
        throw std::runtime_error("cannot listen on " + options_.host + ":" +
                                 std::to_string(options_.port));
    }
    return port_;
}

void ReceiverServer::run() {
    server_.listen_after_bind();
}

void ReceiverServer::stop() {
    server_.stop();
}

std::string ReceiverServer::base_url() const {
    const bool v6 = options_.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.host + "]" : options_.host;
    return "http://" + host + ":" + std::to_string(port_);
}

std::variant<WebpInfo, ReceiverServer::Refusal> ReceiverServer::inspect_upload(
    const httplib::Request& req) const {
    if (!options_.token.empty()) {
        if (!req.has_param("token")) {
            return Refusal{401, "missing token"};
        }
        if (!equal_in_constant_time(req.get_param_value("token"), options_.token)) {
            return Refusal{401, "wrong token"};
        }
    }
    if (!req.is_multipart_form_data()) {
        return Refusal{400, "the body is not multipart/form-data"};
    }
    if (req.files.empty()) {
        return Refusal{400, NO_PART_MESSAGE};
    }
    for (const auto& [field, part] : req.files) {
        if (field != "data") {
            return Refusal{400, "wrong field \"" + printable(field) +
                                    "\"; only one part named \"data\" is accepted"};
        }
    }
    if (req.files.size() > 1) {
        return Refusal{400, "more than one \"data\" part"};
    }
    const std::string& bytes = req.files.begin()->second.content;
    if (bytes.size() > options_.max_bytes) {
        return Refusal{
            413, "picture too large: more than " + std::to_string(options_.max_bytes) + " bytes"};
    }
    const auto info = read_webp_header(bytes);
    if (!info) {
        return Refusal{415, "the \"data\" part is not a WebP picture"};
    }
    return *info;
}

void ReceiverServer::handle_upload(const httplib::Request& req, httplib::Response& res) {
    const auto verdict = inspect_upload(req);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) {
        refuse(req, res, *refusal);
        return;
    }
    const WebpInfo info = std::get<WebpInfo>(verdict);
    const std::string& bytes = req.files.begin()->second.content;
    std::string name;
    try {
        name = store_.save(bytes);
    } catch (const std::exception& error) {
        refuse(req, res, Refusal{500, "cannot store the picture"});
        log_line("  " + std::string(error.what()));
        return;
    }
    const std::string url = "http://" + authority_for(req) + "/shots/" + name;
    reply_json(res, 200, {{"code", 0}, {"url", url}});
    log_line(req.remote_addr + " stored " + name + " (" + std::to_string(info.width) + "x" +
             std::to_string(info.height) + ", " + std::to_string(bytes.size()) + " bytes)");
}

void ReceiverServer::handle_shot(const httplib::Request& req, httplib::Response& res) const {
    const std::string& name = req.matches[1];
    // Only a name of the store's own making is looked up, and only in the store's index.
    const auto bytes = ShotStore::is_shot_name(name) ? store_.read(name) : std::nullopt;
    if (!bytes) {
        reply_json(res, 404, {{"code", 404}, {"msg", "no such picture"}});
        return;
    }
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(*bytes, "image/webp");
}

void ReceiverServer::handle_list(httplib::Response& res) const {
    Json shots = Json::array();
    for (const auto& name : store_.newest(LISTED_SHOTS)) {
        shots.push_back({{"name", name}, {"url", "/shots/" + name}});
    }
    res.set_header("Cache-Control", "no-store");
    reply_json(res, 200, {{"shots", shots}});
}

httplib::Server::HandlerResponse ReceiverServer::handle_error(const httplib::Request& req,
                                                              httplib::Response& res) {
    if (!res.body.empty()) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    // The HTTP layer answers these for /upload before the handler sees the request.
    if (req.path == "/upload" && res.status == 413) {
        refuse(
            req, res,
            Refusal{413, "request too large: more than " +
                             std::to_string(options_.max_bytes + MULTIPART_OVERHEAD) + " bytes"});
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == "/upload" && res.status == 400) {
        refuse(req, res, Refusal{400, NO_PART_MESSAGE});
        return httplib::Server::HandlerResponse::Handled;
    }
    reply_json(res, res.status, {{"code", res.status}, {"msg", status_text(res.status)}});
    return httplib::Server::HandlerResponse::Handled;
}

void ReceiverServer::refuse(const httplib::Request& req, httplib::Response& res,
                            const Refusal& refusal) {
    reply_json(res, refusal.status, {{"code", refusal.status}, {"msg", refusal.msg}});
    log_line(req.remote_addr + " refused upload: " + refusal.msg + " (" +
             std::to_string(refusal.status) + ")");
}

std::string ReceiverServer::authority_for(const httplib::Request& req) const {
    // The address the client used reaches this server from where the client is; the bound
    // address is the fall-back (and says nothing useful when it is 0.0.0.0).
    const std::string host = req.get_header_value("Host");
    return is_authority(host) ? host : base_url().substr(std::string_view("http://").size());
}

void ReceiverServer::log_line(std::string_view text) {
    const std::lock_guard lock(log_mutex_);
    log_ << "[" << format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S") << "] "
         << text << std::endl;
}

}  // namespace quillmere::receiver
