#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/local_listener.h"

namespace quillmere::testing {

// One part of a multipart/form-data body, as the server parsed it.
struct ReceivedPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

// One request as the server saw it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string content_type;
    std::string body;
    bool is_multipart = false;
    std::vector<ReceivedPart> parts;  // ordered by part name
    // The client's end of the connection that carried the request: requests with the same
    // port came over one connection.
    int remote_port = 0;
};

// What the server answers to every request.
struct ServerReply {
    int status = 200;
    std::string body = R"({"code": 0, "url": "http://127.0.0.1/ok"})";
    std::string content_type = "application/json";
    std::multimap<std::string, std::string> headers;  // e.g. Location for a redirect
    std::chrono::milliseconds delay{0};               // waited before answering
    bool never_answer = false;                        // hold the connection until the server stops
};

enum class Transport {
    http,
    https_self_signed,  // a key and certificate for 127.0.0.1 made at start, trusted by nobody
};

// A real HTTP(S) server on 127.0.0.1 with an ephemeral port, serving on its own thread from
// construction to destruction. It answers any method on any path with the reply set for it and
// records every request it received. Destruction releases connections held by never_answer
// or a delay, then joins.
class HttpTestServer {
  public:
    // A connection is kept open between requests until it has been idle for idle_close.
    explicit HttpTestServer(Transport transport = Transport::http,
                            std::chrono::seconds idle_close = std::chrono::seconds(5));
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:{port}{path}", https for the TLS transport.
    std::string url(const std::string& path = "/upload") const;
    // PEM of the self-signed certificate; empty for plain http.
    std::string certificate_pem() const;

    // The answer to requests whose path has no answer of its own.
    void set_reply(ServerReply reply);
    // The answer to requests for exactly this path.
    void set_reply(const std::string& path, ServerReply reply);
    std::vector<ReceivedRequest> requests() const;
    // How many connections the requests so far came over.
    std::size_t connections() const;
    // Waits until at least count requests have arrived; false if the time-out passes first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere::testing
