#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

namespace quillmere::receiver {

// The bytes of an answer: text of its own, or a stored picture's bytes shared with the store's
// memory, so that a whole audience fetching the newest picture at once holds it once, not once
// per viewer.
class ResponseBytes {
  public:
    ResponseBytes() = default;
    ResponseBytes(std::string text)  // NOLINT: answers are built from text everywhere
        : bytes_(std::make_shared<const std::string>(std::move(text))) {}
    explicit ResponseBytes(std::shared_ptr<const std::string> shared) : bytes_(std::move(shared)) {}

    std::string_view view() const {
        return bytes_ ? std::string_view(*bytes_) : std::string_view();
    }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }

  private:
    std::shared_ptr<const std::string> bytes_;
};

// A Beast body of ResponseBytes, written out as it is.
struct ResponseBody {
    using value_type = ResponseBytes;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body) {}

        void init(boost::beast::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
            error = {};
            const std::string_view bytes = body_.view();
            return {{const_buffers_type(bytes.data(), bytes.size()), false}};
        }

      private:
        const value_type& body_;
    };
};

}  // namespace quillmere::receiver
