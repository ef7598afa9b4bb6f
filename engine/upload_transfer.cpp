#include "engine/upload_transfer.h"

#include <algorithm>
#include <memory>

namespace quillmere {

namespace {

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

using Clock = std::chrono::steady_clock;

struct Progress {
    std::chrono::milliseconds stall_limit;
    Clock::time_point last_move = Clock::now();
    curl_off_t sent = 0;
    curl_off_t to_send = 0;
    curl_off_t received = 0;
    Stall stall = Stall::none;
};

// curl calls this at least once a second, also while nothing moves. Before the first byte
// the connect time-out rules; afterwards a wait as long as the stall limit ends the transfer.
int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t to_send,
                   curl_off_t sent) {
    auto& progress = *static_cast<Progress*>(user);
    const Clock::time_point now = Clock::now();
    progress.to_send = std::max(progress.to_send, to_send);
    if (sent != progress.sent || received != progress.received) {
        progress.sent = sent;
        progress.received = received;
        progress.last_move = now;
        return 0;
    }
    if (sent == 0 && received == 0) return 0;
    if (now - progress.last_move < progress.stall_limit) return 0;
    progress.stall = received > 0              ? Stall::receiving
                     : sent < progress.to_send ? Stall::sending
                                               : Stall::waiting;
    return 1;
}

struct ReplyBody {
    std::string bytes;
    bool too_large = false;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<ReplyBody*>(user);
    const std::size_t length = size * count;
    if (body.bytes.size() + length > MAX_REPLY_BYTES) {
        body.too_large = true;
        return 0;
    }
    body.bytes.append(data, length);
    return length;
}

}  // namespace

TransferOutcome run_transfer(const TransferPlan& plan) {
    CURL* const handle = plan.handle;
    // Asking costs up to a second with endpoints that do not answer the question.
    const Slist headers(
        curl_slist_append(nullptr, plan.ask_before_body ? "Expect: 100-continue" : "Expect:"));

    Progress progress{plan.stall_limit};
    ReplyBody body;
    char error[CURL_ERROR_SIZE] = {};
    const long stall_ms = std::max<long>(1, static_cast<long>(plan.stall_limit.count()));
    const long total_ms = std::max<long>(1, static_cast<long>(plan.time_left.count()));
    curl_easy_setopt(handle, CURLOPT_CURLU, plan.url);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, plan.mime);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "quillmere");
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!plan.ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, plan.ca_file.string().c_str());
    }
    // The route was chosen already, the environment included: curl looks no further.
    if (plan.route.empty()) {
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(handle, CURLOPT_PROXY, plan.route.c_str());
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, stall_ms);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, total_ms);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
    // Uploads run on worker threads, where a time-out must not raise signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

    const Clock::time_point start = Clock::now();
    TransferOutcome outcome;
    outcome.code = curl_easy_perform(handle);
    outcome.out_of_time =
        outcome.code == CURLE_OPERATION_TIMEDOUT && Clock::now() - start >= plan.time_left;
    if (outcome.code != CURLE_OK) {
        outcome.error = error[0] != '\0' ? error : curl_easy_strerror(outcome.code);
    }
    outcome.stall = progress.stall;
    outcome.body_too_large = body.too_large;
    outcome.body = std::move(body.bytes);
    outcome.sent = progress.sent;
    outcome.to_send = progress.to_send;
    outcome.received = progress.received;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &outcome.connect_status);
    const char* location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        outcome.location = location;
    }
    const char* content_type = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type) {
        outcome.content_type = content_type;
    }
    return outcome;
}

}  // namespace quillmere
