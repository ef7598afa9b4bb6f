#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>

namespace quillmere::receiver {

// A request body held as a string that grows with the bytes that arrive. Beast's own string
// body reserves the whole announced length before the first byte, so one request announcing
// more than the machine has ends the process; this one never holds much more than what was
// received, and never more than what was announced.
struct RequestBody {
    using value_type = std::string;
    using writer = boost::beast::http::string_body::writer;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& announced,
                  boost::beast::error_code& error) {
            if (announced) {
                announced_ = *announced;
            }
            error = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& error) {
            const std::size_t bytes = boost::asio::buffer_size(buffers);
            const std::size_t needed = body_.size() + bytes;
            if (needed > body_.capacity()) {
                std::size_t grown = std::max(needed, 2 * body_.capacity());
                if (announced_) {
                    grown = std::max(needed, std::min<std::size_t>(grown, *announced_));
                }
                body_.reserve(grown);
            }
            const std::size_t at = body_.size();
            body_.resize(needed);
            boost::asio::buffer_copy(boost::asio::buffer(&body_[at], bytes), buffers);
            error = {};
            return bytes;
        }

        void finish(boost::beast::error_code& error) { error = {}; }

      private:
        value_type& body_;
        std::optional<std::uint64_t> announced_;
    };
};

}  // namespace quillmere::receiver
