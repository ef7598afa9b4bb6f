#include "receiver/page_headers.h"

#include <optional>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receiver/audience_page.h"

namespace quillmere::receiver {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ContentSecurityPolicy, AllowsThePagesOwnFilesAndNothingInlineOrFromElsewhere) {
    boost::beast::http::response_header<> response;
    set_public_page_headers(response);
    const std::string policy(response["Content-Security-Policy"]);
    for (const char* directive :
         {"default-src 'none'", "script-src 'self';", "style-src 'self';", "img-src 'self';",
          "connect-src 'self';", "frame-ancestors 'none'", "base-uri 'none'",
          "form-action 'none'"}) {
        EXPECT_THAT(policy, HasSubstr(directive));
    }
    EXPECT_THAT(policy, Not(HasSubstr("unsafe")));
    EXPECT_THAT(policy, Not(HasSubstr("*")));
    EXPECT_EQ(response["Referrer-Policy"], "no-referrer");
}

// The policy allows no inline code: the page as served, empty or with a picture, holds none.
TEST(ContentSecurityPolicy, ThePageHoldsNothingThePolicyRefuses) {
    const std::regex inline_code(
        R"(<script(?![^>]*\bsrc=)[^>]*>|<style\b|\sstyle\s*=|\son[a-z]+\s*=|javascript:)",
        std::regex::icase);
    for (const auto& newest :
         {std::optional<StoredShot>(),
          std::optional(StoredShot{"20270101-120000-000007.webp", 1798804800000})}) {
        const std::string page = render_audience_page(newest, newest ? 7 : 0);
        std::smatch found;
        EXPECT_FALSE(std::regex_search(page, found, inline_code)) << found.str();
    }
}

}  // namespace
}  // namespace quillmere::receiver
