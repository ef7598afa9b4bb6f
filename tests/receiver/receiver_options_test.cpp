#include "receiver/receiver_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::receiver {
namespace {

ParsedOptions parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

TEST(ReceiverOptions, DefaultsListenOnLoopbackOnly) {
    const auto parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<ReceiverOptions>(parsed));
    const auto& options = std::get<ReceiverOptions>(parsed);
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_GT(options.port, 0);
    EXPECT_TRUE(options.token.empty());
    EXPECT_GT(options.max_bytes, 0u);
}

TEST(ReceiverOptions, ReadsEveryOption) {
    struct Case {
        std::vector<std::string_view> args;
        std::string host;
        int port;
    };
    const std::vector<Case> cases = {
        {{"--listen", "0.0.0.0:9000"}, "0.0.0.0", 9000},
        {{"--listen", "127.0.0.1:0"}, "127.0.0.1", 0},
        {{"--listen", "[::1]:8080"}, "::1", 8080},
        {{"--listen", ":7000"}, "0.0.0.0", 7000},
        {{"--listen", "localhost:65535"}, "localhost", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<ReceiverOptions>(parsed));
        EXPECT_EQ(std::get<ReceiverOptions>(parsed).host, c.host);
        EXPECT_EQ(std::get<ReceiverOptions>(parsed).port, c.port);
    }

    const auto parsed = parse({"--data", "/tmp/x", "--token", "abc", "--max-bytes", "1000"});
    ASSERT_TRUE(std::holds_alternative<ReceiverOptions>(parsed));
    const auto& options = std::get<ReceiverOptions>(parsed);
    EXPECT_EQ(options.data_dir, "/tmp/x");
    EXPECT_EQ(options.token, "abc");
    EXPECT_EQ(options.max_bytes, 1000u);
}

TEST(ReceiverOptions, SaysWhatIsWrong) {
    const std::vector<std::vector<std::string_view>> cases = {
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:http"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "127.0.0.1:-1"},
        {"--listen", "127.0.0.1:80x"},
        {"--listen"},
        {"--data", ""},
        {"--token", ""},
        {"--max-bytes", "0"},
        {"--max-bytes", "lots"},
        {"--max-bytes", "18446744073709551615"},
        {"--max-bytes", "18446744073709551616"},
        {"--max-bytes", "1073741825"},
        {"--max-bytes", "-1"},
        {"--max-pixels", "0"},
        {"--max-pixels", "268402690"},
        {"--listen="},
        {"--listen=127.0.0.1"},
        {"--token="},
        {"--help=x"},
        {"--port", "80"},
        {"upload"},
        {"--keep", "0"},
        {"--max-store-bytes", "0"},
        {"--open-uploads=yes"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto parsed = parse(args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_FALSE(std::get<std::string>(parsed).empty());
    }
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help"})));
    EXPECT_TRUE(std::holds_alternative<VersionRequested>(parse({"--version"})));
}

TEST(ReceiverOptions, TakesValuesAfterAnEqualsSign) {
    const auto parsed = parse({"--listen=[::]:9000", "--data=/tmp/a=b", "--token=x=y",
                               "--max-bytes=1073741824", "--max-pixels=268402689"});
    ASSERT_TRUE(std::holds_alternative<ReceiverOptions>(parsed)) << std::get<std::string>(parsed);
    const auto& options = std::get<ReceiverOptions>(parsed);
    EXPECT_EQ(options.host, "::");
    EXPECT_EQ(options.port, 9000);
    EXPECT_EQ(options.data_dir, "/tmp/a=b");
    EXPECT_EQ(options.token, "x=y");
    EXPECT_EQ(options.max_bytes, 1073741824u);
    EXPECT_EQ(options.max_pixels, 268402689u);
}

TEST(ReceiverOptions, StoreBoundsAndOpenUploads) {
    const auto defaults = std::get<ReceiverOptions>(parse({}));
    EXPECT_FALSE(defaults.open_uploads);
    EXPECT_EQ(defaults.keep, 2000u);
    EXPECT_EQ(defaults.max_store_bytes, 2u * 1024 * 1024 * 1024);
    const auto parsed = parse({"--open-uploads", "--keep=3", "--max-store-bytes", "4096"});
    ASSERT_TRUE(std::holds_alternative<ReceiverOptions>(parsed)) << std::get<std::string>(parsed);
    const auto& options = std::get<ReceiverOptions>(parsed);
    EXPECT_TRUE(options.open_uploads);
    EXPECT_EQ(options.keep, 3u);
    EXPECT_EQ(options.max_store_bytes, 4096u);
}

TEST(ReceiverOptions, RangeErrorsNameTheRange) {
    const auto parsed = parse({"--max-bytes", "18446744073709551615"});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed),
              "--max-bytes wants a whole number from 1 to 1073741824");
}

}  // namespace
}  // namespace quillmere::receiver
