#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http.hpp>

#include "receiver/compression.h"
#include "receiver/finished_decks.h"
#include "receiver/generated_body.h"
#include "receiver/guess_throttle.h"
#include "receiver/receiver_options.h"
#include "receiver/request_body.h"
#include "receiver/response_body.h"
#include "receiver/shot_store.h"
#include "receiver/thumbnail_worker.h"
#include "receiver/upload_rules.h"

namespace quillmere::receiver {

namespace http = boost::beast::http;
using RequestHead = http::request_header<>;
using Request = http::request<RequestBody>;
using Response = http::response<ResponseBody>;
using DeckResponse = http::response<GeneratedBody>;

// What the receiver answers, apart from how bytes reach it: POST /upload stores a WebP picture,
// GET /shots/NAME.webp serves one and GET /thumbs/NAME.webp its thumbnail, GET / is the audience
// page (with /audience.js, /audience.css and /favicon.svg), GET /shots.json lists what is
// stored, GET /events is the stream that tells of each new picture, and GET /deck.zip and
// /deck.pdf give all pictures in one file. Stored pictures never change, so any HTTP cache may
// keep them and their thumbnails for good.
class ReceiverRoutes {
  public:
    // `log` gets one line per upload and must outlive the routes.
    ReceiverRoutes(const ReceiverOptions& options, ShotStore& store, std::ostream& log);

    // "HOST:PORT" that reaches the server, used in the addresses it replies with (never the
    // request's Host, which any client may set).
    void set_own_authority(std::string authority) { own_authority_ = std::move(authority); }

    // Called on the server's thread with every picture stored.
    void on_stored(std::function<void(const StoredShot&)> listener) {
        on_stored_ = std::move(listener);
    }

    // Whether the request is an upload.
    bool is_upload(const RequestHead& head) const;
    // Whether the request asks for the event stream, which the hub serves.
    bool is_event_stream(const RequestHead& head) const;
    // What a new subscriber is told first: the newest picture, if any.
    std::string first_event();
    // The event that tells of a stored picture.
    static std::string shot_event(const StoredShot& shot);

    // Whether the request asks for the whole deck, which is sent while it is made.
    bool is_deck(const RequestHead& head) const;
    // The answer to a request for the deck: the deck, or a refusal.
    std::variant<DeckResponse, Response> deck(const RequestHead& head);

    // The most body bytes to read for this request.
    std::uint64_t body_limit(const RequestHead& head) const;

    // A refusal decided from the headers alone, before any body is read: a body framed in a
    // way this server does not read, an announced length over body_limit(), and for uploads
    // the token (slowed for an address that guesses), the origin and the upload rules.
    std::optional<Response> answer_head(const RequestHead& head, const std::string& client);

    // The answer to a whole request.
    Response answer(const Request& request, const std::string& client);

    // The answer when the body went over body_limit().
    Response body_too_large(const RequestHead& head, const std::string& client);

    // The answer to a request that could not be parsed.
    static Response malformed(unsigned version);
    // The answer when the server has no room for the request now.
    static Response busy(unsigned version);
    // The answer when answering failed.
    static Response internal_error(unsigned version);

    // Writes one line of the log, with the time.
    void log_line(std::string_view text);

  private:
    Response upload(const Request& request, const std::string& client);
    Response refuse(const RequestHead& head, const std::string& client, const Refusal& refusal);
    std::optional<Response> answer_upload_head(const RequestHead& head, const std::string& client,
                                               std::optional<std::uint64_t> content_length);
    Response shot(const RequestHead& head, std::string_view name);
    Response thumbnail(const RequestHead& head, std::string_view name);
    Response list(const RequestHead& head);

    UploadRules rules_;
    bool token_required_;
    GuessThrottle guesses_;
    ShotStore& store_;
    std::ostream& log_;
    std::mutex log_mutex_;  // uploads are answered on a thread of their own
    std::string own_authority_;
    std::function<void(const StoredShot&)> on_stored_;
    std::uint64_t max_pixels_;
    // One compressed copy of each body that a crowd asks for at once.
    CompressedCopy page_gzip_;
    CompressedCopy script_gzip_;
    CompressedCopy style_gzip_;
    CompressedCopy list_gzip_;
    FinishedDecks finished_pdfs_;
    ThumbnailWorker thumbnail_worker_;
};

}  // namespace quillmere::receiver
