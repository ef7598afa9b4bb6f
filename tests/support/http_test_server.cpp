#include "tests/support/http_test_server.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillmere::testing {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

// A certificate that names 127.0.0.1 and localhost correctly, so that the only thing a
// verifying client can object to is that nobody vouches for it.
std::pair<Key, Certificate> make_self_signed() {
    Key key(EVP_EC_gen("prime256v1"));
    check(key != nullptr, "key");
    Certificate cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> alt_names(X509V3_EXT_conf_nid(
        nullptr, &ctx, NID_subject_alt_name, const_cast<char*>("IP:127.0.0.1,DNS:localhost")));
    check(alt_names != nullptr && X509_add_ext(cert.get(), alt_names.get(), -1) == 1,
          "subject alternative name");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");
    return {std::move(key), std::move(cert)};
}

std::string to_pem(X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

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
        auto [key, cert] = make_self_signed();
        impl_->certificate_pem = to_pem(cert.get());
        // The server's context takes its own references to both.
        impl_->server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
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
