// Who may upload to the real quillmere-receiver program, and what its answers tell a room of
// strangers: a page of another site, token guesses, a forged Host and the page's headers.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_fixture.h"
#include "tests/receiver/receiver_http.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using ReceiverAccessTest = ReceiverFixture;

// A whole upload as a browser's fetch() would send it, with the extra header lines.
std::string raw_upload(const std::string& query, const std::string& more_headers,
                       const std::string& webp, const std::string& host = "127.0.0.1") {
    const std::string body =
        "--b\r\nContent-Disposition: form-data; name=\"data\"; "
        "filename=\"s.webp\"\r\nContent-Type: image/webp\r\n\r\n" +
        webp + "\r\n--b--\r\n";
    return "POST /upload" + query + " HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: multipart/form-data; boundary=b\r\n" + more_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string send_raw(int port, const std::string& request, const std::string& from = "127.0.0.1") {
    RawConnection client(port, from);
    client.send(request);
    client.receive_until("\r\n\r\n", 5s);
    return client.received();
}

TEST_F(ReceiverAccessTest, UploadsFromAnotherSitesPageAreRefused) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string webp = make_webp(8, 8, 1);
    struct Case {
        const char* what;
        std::string origin_line;
        const char* status_line;
    };
    const std::vector<Case> cases = {
        {"another site", "Origin: https://evil.example\r\n", "HTTP/1.1 403"},
        {"a sandboxed frame or a file", "Origin: null\r\n", "HTTP/1.1 403"},
        {"the same host on another port", "Origin: http://127.0.0.1:1\r\n", "HTTP/1.1 403"},
        {"the receiver's own page", "Origin: http://127.0.0.1\r\n", "HTTP/1.1 200"},
        {"the program, which sends no Origin", "", "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(send_raw(port_, raw_upload("", c.origin_line, webp)),
                    StartsWith(c.status_line));
    }
    EXPECT_EQ(stored_count(), 2u);
}

TEST_F(ReceiverAccessTest, TokenGuessesAreSlowedButAGoodTokenIsNot) {
    ASSERT_NO_FATAL_FAILURE(start({"--token", "right"}));
    const std::string webp = make_webp(8, 8, 1);
    const std::string guesser = "127.0.5.1";
    std::vector<std::string> answers;
    for (int i = 0; i < 20; ++i) {
        answers.push_back(
            send_raw(port_, raw_upload("?token=guess" + std::to_string(i), "", webp), guesser)
                .substr(0, 12));
    }
    // A few mistakes are free; after them the address waits.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "HTTP/1.1 401"), 10);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "HTTP/1.1 429"), 10);
    EXPECT_THAT(send_raw(port_, raw_upload("?token=right", "", webp), guesser),
                StartsWith("HTTP/1.1 429"));
    // The presenter elsewhere is not slowed, and the guesser may try again a moment later.
    EXPECT_THAT(send_raw(port_, raw_upload("?token=right", "", webp)), StartsWith("HTTP/1.1 200"));
    // A second on, the address may guess again.
    std::this_thread::sleep_for(1100ms);
    EXPECT_THAT(send_raw(port_, raw_upload("?token=right", "", webp), guesser),
                StartsWith("HTTP/1.1 200"));
}

TEST_F(ReceiverAccessTest, AddressesInRepliesComeFromTheListeningAddressNeverFromHost) {
    ASSERT_NO_FATAL_FAILURE(start({"--token", "s3cret"}));
    const std::string stored =
        send_raw(port_, raw_upload("?token=s3cret", "", make_webp(8, 8, 1), "evil.example"));
    ASSERT_THAT(stored, StartsWith("HTTP/1.1 200"));
    RawConnection client(port_);
    client.send("GET /shots.json HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
    const std::string list = client.read_until_closed(5s);
    for (const std::string& reply : {stored, list}) {
        EXPECT_THAT(reply, Not(HasSubstr("evil.example")));
        EXPECT_THAT(reply, HasSubstr(base_));
        // Everyone in the room reads the list: the token is never in it.
        EXPECT_THAT(reply, Not(HasSubstr("s3cret")));
    }
}

TEST_F(ReceiverAccessTest, ThePageCarriesTheHeadersOfAPublicPage) {
    ASSERT_NO_FATAL_FAILURE(start());
    const HttpReply page = get(base_ + "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_THAT(page.headers, HasSubstr("Content-Security-Policy: default-src 'none'; script-src "
                                        "'self'; style-src 'self'; img-src 'self'; connect-src "
                                        "'self';"));
    EXPECT_THAT(page.headers, HasSubstr("frame-ancestors 'none'"));
    EXPECT_THAT(page.headers, HasSubstr("Referrer-Policy: no-referrer"));
    EXPECT_THAT(page.headers, HasSubstr("X-Frame-Options: DENY"));
}

TEST_F(ReceiverAccessTest, OpenUploadsOnTheNetworkAreSaidToBeOpen) {
    receiver_ = std::make_unique<ReceiverProcess>(std::vector<std::string>{
        "--listen", "0.0.0.0:0", "--open-uploads", "--data", temp_.path().string()});
    ASSERT_TRUE(receiver_->wait_for_output("pictures go to:", 15s)) << receiver_->output();
    const std::string output = receiver_->output();
    EXPECT_THAT(output, HasSubstr("warning: uploads are open to anyone"));
    EXPECT_THAT(output, Not(HasSubstr("made a random upload token")));
    EXPECT_THAT(output, Not(HasSubstr("?token=")));
}

}  // namespace
}  // namespace quillmere::testing
