// The real quillmere-receiver program as a user meets it on the command line: what it prints,
// how it refuses what it cannot do, and how quickly it ends.
#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receiver/receiver_server.h"
#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_http.h"
#include "tests/receiver/receiver_process.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 15s;

TEST(ReceiverCommandLine, HelpAndVersion) {
    ReceiverProcess help({"--help"});
    EXPECT_EQ(help.wait_for_exit(STOP_TIMEOUT), 0);
    for (const char* part : {"usage: quillmere-receiver", "--listen ADDR:PORT", "--token SECRET",
                             "--max-bytes N", "--max-pixels N", "--version", "example:"}) {
        EXPECT_THAT(help.output(), HasSubstr(part));
    }
    ReceiverProcess version({"--version"});
    EXPECT_EQ(version.wait_for_exit(STOP_TIMEOUT), 0);
    EXPECT_THAT(version.output(),
                ::testing::MatchesRegex("quillmere-receiver [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(ReceiverCommandLine, ListenTakesAnEqualsSign) {
    TempDir temp;
    ReceiverProcess receiver({"--listen=127.0.0.1:0", "--data=" + temp.path().string()});
    const auto address = receiver.wait_for_address(START_TIMEOUT);
    ASSERT_TRUE(address) << receiver.output();
    EXPECT_EQ(get(*address + "/shots.json").status, 200);
    EXPECT_EQ(receiver.stop(SIGINT, STOP_TIMEOUT), 0);
}

TEST(ReceiverCommandLine, WildcardListensPrintAddressesOthersCanUse) {
    for (const char* listen : {"0.0.0.0:0", "[::]:0"}) {
        SCOPED_TRACE(listen);
        TempDir temp;
        ReceiverProcess receiver({"--listen", listen, "--data", temp.path().string()});
        ASSERT_TRUE(receiver.wait_for_output("pictures go to:", START_TIMEOUT))
            << receiver.output();
        const std::string output = receiver.output();
        EXPECT_THAT(output, HasSubstr("of every interface"));
        EXPECT_THAT(output, Not(HasSubstr("http://0.0.0.0")));
        EXPECT_THAT(output, Not(HasSubstr("http://[::]")));
        // Without --token on the network, a token of its own, made once for every address.
        EXPECT_THAT(output, HasSubstr("made a random upload token"));
        const std::regex upload(
            R"(upload address: http://(\S+):[0-9]+/upload\?token=([0-9a-f]{32})\n)");
        const std::regex page(R"(audience page:  http://(\S+):[0-9]+/\n)");
        const auto uploads = std::distance(
            std::sregex_iterator(output.begin(), output.end(), upload), std::sregex_iterator());
        const auto pages = std::distance(std::sregex_iterator(output.begin(), output.end(), page),
                                         std::sregex_iterator());
        EXPECT_EQ(uploads, pages);
        EXPECT_THAT(output,
                    ::testing::AnyOf(Not(HasSubstr("http://127.0.0.1:")),
                                     HasSubstr("no network interface other than loopback")));
        EXPECT_EQ(receiver.stop(SIGINT, STOP_TIMEOUT), 0);
    }
}

TEST(ReceiverCommandLine, SaysWhyItCannotListen) {
    TempDir temp;
    ReceiverProcess first({"--listen", "127.0.0.1:0", "--data", temp.path().string()});
    const auto address = first.wait_for_address(START_TIMEOUT);
    ASSERT_TRUE(address) << first.output();
    const std::string port = address->substr(address->rfind(':') + 1);

    struct Case {
        std::string listen;
        const char* reason;
    };
    // 203.0.113.0/24 is reserved for documentation and belongs to no machine.
    const std::vector<Case> cases = {
        {"127.0.0.1:" + port, "the port is already in use"},
        {"203.0.113.7:0", "no such address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen);
        ReceiverProcess refused({"--listen", c.listen, "--data", temp.path().string()});
        EXPECT_EQ(refused.wait_for_exit(STOP_TIMEOUT), 1) << refused.output();
        EXPECT_THAT(refused.output(), HasSubstr("cannot listen on " + c.listen + ": " + c.reason));
    }
    EXPECT_EQ(first.stop(SIGINT, STOP_TIMEOUT), 0);
}

TEST(ReceiverCommandLine, BindFailuresHaveReasons) {
    struct Case {
        std::errc error;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {std::errc::address_in_use, "already in use"},
        {std::errc::permission_denied, "permission denied"},
        {std::errc::address_not_available, "no such address"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(receiver::bind_failure_reason(std::make_error_code(c.error)),
                    HasSubstr(c.reason));
    }
}

TEST(ReceiverCommandLine, UploadAddressInABrowserExplainsItself) {
    TempDir temp;
    ReceiverProcess receiver({"--listen", "127.0.0.1:0", "--data", temp.path().string()});
    const auto address = receiver.wait_for_address(START_TIMEOUT);
    ASSERT_TRUE(address) << receiver.output();
    const HttpReply reply = get(*address + "/upload");
    EXPECT_EQ(reply.status, 405);
    EXPECT_THAT(reply.headers, ::testing::ContainsRegex("\n[Aa]llow: POST\r\n"));
    EXPECT_THAT(parse(reply).value("msg", ""), HasSubstr("POST"));

    const HttpReply icon = get(*address + "/favicon.svg");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.content_type, "image/svg+xml");
    EXPECT_EQ(receiver.stop(SIGINT, STOP_TIMEOUT), 0);
}

TEST(ReceiverCommandLine, EndsAtOnceWithPagesOpen) {
    TempDir temp;
    ReceiverProcess receiver({"--listen", "127.0.0.1:0", "--data", temp.path().string()});
    const auto address = receiver.wait_for_address(START_TIMEOUT);
    ASSERT_TRUE(address) << receiver.output();
    // A page between two polls keeps its connection open; another client is mid-request.
    RawConnection page(port_of(*address));
    page.send("GET /shots.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(page.has_news(5s));
    RawConnection half(port_of(*address));
    half.send("GET / HTTP/1.1\r\n");

    const auto begun = Clock::now();
    EXPECT_EQ(receiver.stop(SIGINT, STOP_TIMEOUT), 0) << receiver.output();
    // "Within a second", with room for the sanitizers' exit work.
    EXPECT_LT(Clock::now() - begun, 3s);
    EXPECT_TRUE(page.closed_within(1s));
    EXPECT_TRUE(half.closed_within(1s));
}

}  // namespace
}  // namespace quillmere::testing
