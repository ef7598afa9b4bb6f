#include "receiver/url_text.h"

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::receiver {
namespace {

TEST(UrlText, EncodedTokensComeBackAsTyped) {
    const std::vector<std::string> tokens = {
        "plain", "p+ss", "a&b=c", "#frag", "100%", " sp ace", "中文", std::string("nul\0byte", 8)};
    for (const auto& token : tokens) {
        SCOPED_TRACE(token);
        const std::string encoded = percent_encode(token);
        EXPECT_TRUE(std::regex_match(encoded, std::regex("([A-Za-z0-9._~-]|%[0-9A-F]{2})*")))
            << encoded;
        EXPECT_EQ(query_parameter("/upload?x=1&token=" + encoded + "&y=2", "token"), token);
    }
    EXPECT_EQ(percent_encode("p+ss&#"), "p%2Bss%26%23");
}

TEST(UrlText, ReadsQueryParameters) {
    struct Case {
        const char* target;
        std::optional<std::string> token;
    };
    const std::vector<Case> cases = {
        {"/upload", std::nullopt},
        {"/upload?", std::nullopt},
        {"/upload?tokens=a", std::nullopt},
        {"/upload?token", ""},
        {"/upload?token=", ""},
        {"/upload?token=a+b", "a b"},
        {"/upload?token=a%2Bb", "a+b"},
        {"/upload?token=first&token=second", "first"},
        {"/upload?token=%zz", std::nullopt},
        {"/upload?token=%2", std::nullopt},
        {"/upload?token=%", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(query_parameter(c.target, "token"), c.token);
    }
    EXPECT_EQ(path_of("/upload?token=x"), "/upload");
    EXPECT_EQ(path_of("/"), "/");
}

TEST(PrintableText, NeverStartsALineNorDrivesATerminal) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"20240101-120000-000001.webp", "20240101-120000-000001.webp"},
        {"a\n[2027-01-01 00:00:00] stored x", "a?[2027-01-01 00:00:00] stored x"},
        {"\x1b[2J\r\t\xe4\xbd\xa0", "?[2J?????"},
        {std::string(41, 'x'), std::string(40, 'x') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(printable_text(c.text), c.shown);
    }
}

}  // namespace
}  // namespace quillmere::receiver
