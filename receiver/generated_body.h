#pragma once

#include <exception>
#include <memory>
#include <optional>

#include <boost/optional.hpp>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>

namespace quillmere::receiver {

// Bytes made piece by piece while they are sent, so that a large answer never lies whole in
// memory. Each piece is made on the connection's thread when the previous one has been sent.
class PieceSource {
  public:
    virtual ~PieceSource() = default;
    // The next piece, or none at the end; may throw, which ends the connection.
    virtual std::optional<std::string> next() = 0;
};

// A Beast body whose bytes come from a PieceSource; send it chunked.
struct GeneratedBody {
    using value_type = std::shared_ptr<PieceSource>;

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& source)
            : source_(source) {}

        void init(boost::beast::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
            error = {};
            try {
                // Empty pieces are skipped: an empty chunk would end the body.
                do {
                    auto next = source_->next();
                    if (!next) {
                        return boost::none;
                    }
                    piece_ = std::move(*next);
                } while (piece_.empty());
            } catch (const std::exception&) {
                error = boost::beast::errc::make_error_code(boost::beast::errc::io_error);
                return boost::none;
            }
            return std::make_pair(const_buffers_type(piece_.data(), piece_.size()), true);
        }

      private:
        value_type source_;
        std::string piece_;
    };
};

}  // namespace quillmere::receiver
