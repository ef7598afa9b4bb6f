// Bytes from a client's connection through the receiver's request handling: Beast's parser
// reads the head, the routes judge it before any body is read, the body is read within the
// route's limit, and the routes answer the whole request, storing a picture when it is one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "receiver/receiver_routes.h"
#include "receiver/shot_store.h"
#include "receiver/webp_check.h"

namespace {

namespace http = boost::beast::http;
using namespace quillmere::receiver;

struct Receiver {
    Receiver() : store(make_folder(), is_whole, {8, 1024 * 1024, 256 * 1024}), log(nullptr) {
        options.data_dir = store.folder().path();
        options.max_bytes = 64 * 1024;
        routes = std::make_unique<ReceiverRoutes>(options, store, log);
        routes->set_own_authority("127.0.0.1:8765");
    }
    ~Receiver() {
        std::error_code ignored;
        std::filesystem::remove_all(store.folder().path(), ignored);
    }

    static std::filesystem::path make_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }
    static bool is_whole(std::string_view bytes) {
        return std::holds_alternative<WebpInfo>(check_webp(bytes, 16'000'000));
    }

    ReceiverOptions options;
    ShotStore store;
    std::ostream log;  // no buffer: the lines go nowhere
    std::unique_ptr<ReceiverRoutes> routes;
};

// Feeds what the parser takes of the bytes, up to the end of the head or of the message as the
// server reads them; false on an error, which the server answers with 400.
template <typename Parser>
bool feed(Parser& parser, std::string_view& bytes, bool head_only) {
    while (!(head_only ? parser.is_header_done() : parser.is_done()) && !bytes.empty()) {
        boost::beast::error_code error;
        const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
        bytes.remove_prefix(used);
        if (error == http::error::need_more) {
            return true;
        }
        if (error) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Receiver receiver;
    ReceiverRoutes& routes = *receiver.routes;
    const std::string client = "127.0.0.2";
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    http::request_parser<http::empty_body> head_parser;
    head_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    if (!feed(head_parser, bytes, true) || !head_parser.is_header_done()) {
        return 0;
    }
    const RequestHead& head = head_parser.get();
    if (routes.answer_head(head, client)) {
        return 0;
    }
    const std::uint64_t limit = routes.body_limit(head);
    const bool event_stream = routes.is_event_stream(head);
    http::request_parser<RequestBody> body_parser(std::move(head_parser));
    body_parser.body_limit(limit);
    body_parser.eager(true);
    if (!feed(body_parser, bytes, false) || !body_parser.is_done() || event_stream) {
        return 0;
    }
    const Request request = body_parser.release();
    if (request.body().size() > limit) {
        __builtin_trap();
    }
    try {
        routes.answer(request, client);
    } catch (const std::exception&) {
        // The server answers 500 and goes on.
    }
    return 0;
}
