#include "receiver/receiver_routes.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/local_time.h"
#include "receiver/audience_page.h"
#include "receiver/deck.h"
#include "receiver/replies.h"
#include "receiver/stream_event.h"
#include "receiver/thumbnails.h"
#include "receiver/url_text.h"

namespace quillmere::receiver {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t LISTED_SHOTS = 200;
// Any request other than an upload has no business sending more.
constexpr std::uint64_t OTHER_BODY_LIMIT = 64 * 1024;
// Wrong tokens an address may send at once (a presenter typing it in may miss a few times),
// and how soon it may try again after that.
constexpr std::size_t FREE_GUESSES = 10;
constexpr auto GUESS_REFILL = std::chrono::seconds(1);
constexpr std::string_view SHOTS_PREFIX = "/shots/";
constexpr std::string_view THUMBS_PREFIX = "/thumbs/";
// The page and the list change with every picture: a second is what a cache in front may keep
// them, so that a crowd arriving at once makes one request and a late viewer sees the slide.
constexpr const char* CHANGING = "public, max-age=1";
// The script and style change only with the receiver's version.
constexpr const char* STEADY = "public, max-age=300";
constexpr const char* UPLOAD_HINT =
    "uploads are POST requests with a multipart/form-data body (one part named \"data\"); "
    "open / in a browser for the audience page";

Json shot_json(const StoredShot& shot) {
    return {{"name", shot.name},
            {"url", std::string(SHOTS_PREFIX) + shot.name},
            {"time", shot.arrived_ms},
            {"thumb", std::string(THUMBS_PREFIX) + shot.name}};
}

// A stored picture's name without its suffix.
std::string stem_of(const std::string& name) {
    return std::filesystem::path(name).stem().string();
}

// Whether the body is framed as this server reads bodies: by a length, or chunked alone.
bool has_readable_framing(const RequestHead& head) {
    const auto coding = head.find(http::field::transfer_encoding);
    return coding == head.end() || boost::beast::iequals(coding->value(), "chunked");
}

// Whether a browser says the request comes from a page of another site: a page anywhere may
// post to any address, and the browser then names the page's origin. The program names none.
bool from_another_origin(const RequestHead& head) {
    const auto origin = head.find(http::field::origin);
    return origin != head.end() &&
           origin->value() != "http://" + std::string(head[http::field::host]);
}

}  // namespace

ReceiverRoutes::ReceiverRoutes(const ReceiverOptions& options, ShotStore& store, std::ostream& log)
    : rules_(options),
      token_required_(!options.token.empty()),
      guesses_(FREE_GUESSES, GUESS_REFILL),
      store_(store),
      log_(log),
      max_pixels_(options.max_pixels),
      finished_pdfs_(store.folder(), std::string(DECK_FOLDER)),
      thumbnail_worker_(store, options.max_pixels) {}

bool ReceiverRoutes::is_event_stream(const RequestHead& head) const {
    return head.method() == http::verb::get && path_of(head.target()) == "/events";
}

std::string ReceiverRoutes::first_event() {
    const auto newest = store_.newest_shots(1);
    return newest.empty() ? std::string() : shot_event(newest.front());
}

std::string ReceiverRoutes::shot_event(const StoredShot& shot) {
    return format_event("shot", shot_json(shot).dump());
}

bool ReceiverRoutes::is_upload(const RequestHead& head) const {
    return head.method() == http::verb::post && path_of(head.target()) == "/upload";
}

std::uint64_t ReceiverRoutes::body_limit(const RequestHead& head) const {
    return is_upload(head) ? rules_.body_limit() : OTHER_BODY_LIMIT;
}

std::optional<Response> ReceiverRoutes::answer_head(const RequestHead& head,
                                                    const std::string& client) {
    if (!has_readable_framing(head)) {
        return closing_error(head.version(), 501, "only chunked transfer coding is read");
    }
    const auto announced = head.find(http::field::content_length);
    std::optional<std::uint64_t> content_length;
    if (announced != head.end()) {
        // The parser has already checked that the field is a number.
        content_length = std::stoull(std::string(announced->value()));
    }
    if (is_upload(head)) {
        return answer_upload_head(head, client, content_length);
    }
    if (content_length && *content_length > body_limit(head)) {
        return closing_error(head.version(), 413, "request too large");
    }
    return std::nullopt;
}

std::optional<Response> ReceiverRoutes::answer_upload_head(
    const RequestHead& head, const std::string& client,
    std::optional<std::uint64_t> content_length) {
    if (from_another_origin(head)) {
        return refuse(head, client, Refusal{403, "uploads from a web page are not accepted"});
    }
    const auto now = GuessThrottle::Clock::now();
    if (token_required_ && !guesses_.may_try(client, now)) {
        return retry_later(head.version(), 429, "too many wrong tokens; wait");
    }
    const auto refusal = rules_.check_head(head.target(), head[http::field::content_type],
                                           head[http::field::content_encoding], content_length);
    if (!refusal) {
        return std::nullopt;
    }
    if (refusal->status == 401) {
        guesses_.failed(client, now);
    }
    return refuse(head, client, *refusal);
}

Response ReceiverRoutes::body_too_large(const RequestHead& head, const std::string& client) {
    return refuse(head, client, rules_.body_too_large());
}

Response ReceiverRoutes::malformed(unsigned version) {
    return closing_error(version, 400, "malformed request");
}

Response ReceiverRoutes::internal_error(unsigned version) {
    return closing_error(version, 500, "internal error");
}

Response ReceiverRoutes::busy(unsigned version) {
    return retry_later(version, 503, "busy; try again");
}

Response ReceiverRoutes::answer(const Request& request, const std::string& client) {
    const std::string_view path = path_of(request.target());
    if (path == "/upload") {
        return request.method() == http::verb::post
                   ? upload(request, client)
                   : method_not_allowed(request, "POST", UPLOAD_HINT);
    }
    if (request.method() != http::verb::get) {
        return method_not_allowed(request, "GET", "only GET is served here");
    }
    if (path == "/") {
        const auto newest = store_.newest_shots(1);
        Response page =
            reply(request, http::status::ok,
                  render_audience_page(
                      newest.empty() ? std::nullopt : std::optional(newest.front()), store_.size()),
                  "text/html; charset=utf-8");
        page.set(http::field::cache_control, CHANGING);
        return compressed(request, std::move(page), page_gzip_);
    }
    if (path == "/audience.js" || path == "/audience.css") {
        const bool script = path == "/audience.js";
        Response asset = reply(
            request, http::status::ok, std::string(script ? audience_script() : audience_style()),
            script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8");
        asset.set(http::field::cache_control, STEADY);
        return compressed(request, std::move(asset), script ? script_gzip_ : style_gzip_);
    }
    if (path == "/favicon.svg" || path == "/favicon.ico") {
        Response icon = reply(request, http::status::ok, std::string(page_icon()), "image/svg+xml");
        icon.set(http::field::cache_control, "public, max-age=86400");
        return icon;
    }
    if (path == "/shots.json") {
        return list(request);
    }
    if (path.starts_with(SHOTS_PREFIX)) {
        return shot(request, path.substr(SHOTS_PREFIX.size()));
    }
    if (path.starts_with(THUMBS_PREFIX)) {
        return thumbnail(request, path.substr(THUMBS_PREFIX.size()));
    }
    return error_reply(request, 404, "not found");
}

Response ReceiverRoutes::upload(const Request& request, const std::string& client) {
    const auto verdict = rules_.check_body(request[http::field::content_type], request.body());
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) {
        return refuse(request, client, *refusal);
    }
    const auto& picture = std::get<AcceptedPicture>(verdict);
    StoredShot stored;
    try {
        stored = store_.save(picture.bytes);
    } catch (const std::exception& error) {
        log_line("  " + std::string(error.what()));
        return refuse(request, client, Refusal{500, "cannot store the picture"});
    }
    const std::string& name = stored.name;
    thumbnail_worker_.make_for(name, std::string(picture.bytes));
    if (on_stored_) {
        on_stored_(stored);
    }
    const std::string url = "http://" + own_authority_ + std::string(SHOTS_PREFIX) + name;
    log_line(client + " stored " + name + " (" + std::to_string(picture.info.width) + "x" +
             std::to_string(picture.info.height) + ", " + std::to_string(picture.bytes.size()) +
             " bytes)");
    return reply_json(request, 200, {{"code", 0}, {"url", url}});
}

Response ReceiverRoutes::refuse(const RequestHead& head, const std::string& client,
                                const Refusal& refusal) {
    log_line(client + " refused upload: " + refusal.msg + " (" + std::to_string(refusal.status) +
             ")");
    return error_reply(head, refusal.status, refusal.msg);
}

Response ReceiverRoutes::shot(const RequestHead& head, std::string_view name) {
    // Only a name of the store's own making is looked up, and only in the store's index.
    const bool known = ShotStore::is_shot_name(name);
    auto bytes = known ? store_.read_shared(name) : nullptr;
    if (!bytes) {
        return error_reply(head, 404, "no such picture");
    }
    return immutable_webp(head, name, ResponseBytes(std::move(bytes)));
}

Response ReceiverRoutes::thumbnail(const RequestHead& head, std::string_view name) {
    if (!ShotStore::is_shot_name(name)) {
        return error_reply(head, 404, "no such picture");
    }
    auto bytes = store_.read_thumbnail(name);
    if (!bytes) {
        // Pictures of an earlier version, or whose thumbnail could not be kept, get one now.
        const auto picture = store_.read(name);
        bytes = picture ? make_thumbnail(*picture, max_pixels_) : std::nullopt;
        if (!bytes) {
            return error_reply(head, 404, "no such picture");
        }
        try {
            store_.keep_thumbnail(name, *bytes);
        } catch (const std::exception& error) {
            log_line("  " + std::string(error.what()));
        }
    }
    return immutable_webp(head, name, std::move(*bytes));
}

bool ReceiverRoutes::is_deck(const RequestHead& head) const {
    const std::string_view path = path_of(head.target());
    return head.method() == http::verb::get && (path == "/deck.zip" || path == "/deck.pdf");
}

std::variant<DeckResponse, Response> ReceiverRoutes::deck(const RequestHead& head) {
    if (!makes_decks()) {
        return error_reply(head, 404, "this receiver offers no deck");
    }
    const bool pdf = path_of(head.target()) == "/deck.pdf";
    auto shots = store_.newest_shots(std::numeric_limits<std::size_t>::max());
    std::reverse(shots.begin(), shots.end());
    // Pictures only come at the new end and leave at the old one: the count and the two ends
    // name what the store holds.
    const std::string version = shots.empty() ? "0"
                                              : std::to_string(shots.size()) + "-" +
                                                    stem_of(shots.front().name) + "-" +
                                                    stem_of(shots.back().name);
    std::shared_ptr<PieceSource> source = pdf ? finished_pdfs_.open(version) : nullptr;
    DeckContents contents{std::move(shots),
                          [this](const std::string& name) { return store_.read(name); },
                          max_pixels_};
    if (!pdf) {
        source = deck_zip(std::move(contents));
    } else if (!source) {
        if (auto made = deck_pdf(std::move(contents))) {
            source = finished_pdfs_.keep(std::move(made), version);
        }
    }
    if (!source) {
        Response busy = error_reply(head, 503, "the deck is being made for others; try again soon");
        busy.set(http::field::retry_after, "10");
        return busy;
    }
    DeckResponse response{http::status::ok, head.version()};
    response.set(http::field::content_type, pdf ? "application/pdf" : "application/zip");
    response.set(http::field::content_disposition,
                 pdf ? "attachment; filename=\"quillmere-deck.pdf\""
                     : "attachment; filename=\"quillmere-deck.zip\"");
    response.set("X-Content-Type-Options", "nosniff");
    // The store may have grown by the next request: no cache keeps it.
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(wants_keep_alive(head));
    response.body() = std::move(source);
    response.chunked(true);
    return response;
}

Response ReceiverRoutes::list(const RequestHead& head) {
    Json shots = Json::array();
    for (const auto& shot : store_.newest_shots(LISTED_SHOTS)) {
        shots.push_back(shot_json(shot));
    }
    // The upload address never carries the token: everyone in the room reads this list.
    Response response = reply_json(head, 200,
                                   {{"shots", shots},
                                    {"count", store_.size()},
                                    {"upload", "http://" + own_authority_ + "/upload"},
                                    {"token", token_required_}});
    // A page that lost its stream still learns of a new picture at once.
    response.set(http::field::cache_control, CHANGING);
    return compressed(head, std::move(response), list_gzip_);
}

void ReceiverRoutes::log_line(std::string_view text) {
    const std::lock_guard lock(log_mutex_);
    log_ << "[" << format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S") << "] "
         << text << std::endl;
}

}  // namespace quillmere::receiver
