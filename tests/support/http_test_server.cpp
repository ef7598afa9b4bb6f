#include "tests/support/http_test_server.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#ifdef QUILLMERE_TEST_TLS
#include "tests/support/self_signed_certificate.h"
#endif

namespace quillmere::testing {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ReceivedRequest record(const httplib::Request& req) {
    ReceivedRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    seen.query.insert(req.params.begin(), req.params.end());
    for (const auto& [name, value] : req.headers) seen.headers.emplace(lower(name), value);
    seen.content_type = req.get_header_value("Content-Type");
    seen.body = req.body;
    seen.is_multipart = req.is_multipart_form_data();
    seen.remote_port = req.remote_port;
    for (const auto& [name, part] : req.files) {
        seen.parts.push_back({part.name, part.filename, part.content_type, part.content});
    }
    return seen;
}

}  // namespace

struct HttpTestServer::Impl {
    Transport transport;
    std::string certificate_pem;
    std::unique_ptr<httplib::Server> server;
    int port = 0;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    ServerReply reply;
    std::map<std::string, ServerReply> path_replies;
    std::vector<ReceivedRequest> requests;
    bool stopping = false;

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        requests.push_back(record(req));
        const auto own = path_replies.find(req.path);
        const ServerReply answer = own != path_replies.end() ? own->second : reply;
        changed.notify_all();
        if (answer.never_answer) {
            changed.wait(lock, [this] { return stopping; });
        } else if (answer.delay.count() > 0) {
            changed.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        lock.unlock();
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        res.set_content(answer.body, answer.content_type.c_str());
    }
};

HttpTestServer::HttpTestServer(Transport transport, std::chrono::seconds idle_close)
    : impl_(std::make_unique<Impl>()) {
    impl_->transport = transport;
    if (transport == Transport::https_self_signed) {
#ifdef QUILLMERE_TEST_TLS
        impl_->server = make_self_signed_server(impl_->certificate_pem);
#else
        throw std::runtime_error("test server: built without TLS");
#endif
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    if (!impl_->server->is_valid()) throw std::runtime_error("test server: not valid");
    impl_->server->set_keep_alive_timeout(idle_close.count());

    const httplib::Server::Handler handler = [impl = impl_.get()](const httplib::Request& req,
                                                                  httplib::Response& res) {
        impl->handle(req, res);
    };
    const std::string pattern = R"(/.*)";
    impl_->server->Get(pattern, handler);
    impl_->server->Post(pattern, handler);
    impl_->server->Put(pattern, handler);
    impl_->server->Delete(pattern, handler);
    impl_->server->Patch(pattern, handler);

    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    impl_->thread = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
    // A stop() that comes before the listening loop has begun is lost and the join would
    // hang, so the server counts as started only once it listens.
    for (int i = 0; i < 5000 && !impl_->server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

int HttpTestServer::port() const {
    return impl_->port;
}

std::string HttpTestServer::url(const std::string& path) const {
    const char* scheme = impl_->transport == Transport::http ? "http" : "https";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::string HttpTestServer::certificate_pem() const {
    return impl_->certificate_pem;
}

void HttpTestServer::set_reply(ServerReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->reply = std::move(reply);
}

void HttpTestServer::set_reply(const std::string& path, ServerReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->path_replies[path] = std::move(reply);
}

std::vector<ReceivedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t HttpTestServer::connections() const {
    std::lock_guard lock(impl_->mutex);
    std::set<int> ports;
    for (const ReceivedRequest& request : impl_->requests) ports.insert(request.remote_port);
    return ports.size();
}

bool HttpTestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

}  // namespace quillmere::testing
