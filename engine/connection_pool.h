#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace quillmere {

// Transfer handles kept from one upload to the next, so that the next upload to the same
// address goes over the connection, and resumes the TLS session, of the one before instead
// of paying the handshakes again. A handle serves one transfer at a time: uploads that
// overlap (the scan loop's and a manual one) take one each.
class ConnectionPool {
  public:
    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // One transfer's handle: given back to be kept when the transfer succeeded, closed with
    // its connections otherwise.
    class Lease {
      public:
        Lease(ConnectionPool& owner, CURL* handle, std::string address);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        CURL* get() const { return handle_; }
        // The transfer ended as it should; its connection may serve the next one.
        void succeeded() { succeeded_ = true; }

      private:
        ConnectionPool& owner_;
        CURL* handle_;
        std::string address_;
        bool succeeded_ = false;
    };

    // A handle for a transfer to address: a kept one that last served the same address, or
    // a new one. Idle handles of other addresses are closed: the user has moved on.
    Lease take(const std::string& address);

  private:
    struct Idle {
        CURL* handle;
        std::string address;
    };

    void give_back(CURL* handle, std::string address);

    std::mutex mutex_;
    std::vector<Idle> idle_;
};

}  // namespace quillmere
