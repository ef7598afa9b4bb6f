#include "receiver/page_headers.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receiver/sha256.h"

namespace quillmere::receiver {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string sha256_base64(std::string_view text) {
    const auto digest = sha256(text);
    return base64(digest.data(), digest.size());
}

TEST(Sha256, MatchesTheStandardsVectors) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        // Two blocks: the padding spills over into a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
        {std::string(1000, 'a'), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(sha256_base64(c.text), c.digest);
    }
}

TEST(ContentSecurityPolicy, AllowsThePagesOwnBlocksAndNothingFromElsewhere) {
    const std::string page =
        "<style>body{}</style><p>x</p><script>one()</script><script>two()</script>";
    const std::string policy = content_security_policy(page);
    EXPECT_THAT(policy, HasSubstr("script-src 'self' 'sha256-" + sha256_base64("one()") +
                                  "' 'sha256-" + sha256_base64("two()") + "';"));
    EXPECT_THAT(policy, HasSubstr("style-src 'self' 'sha256-" + sha256_base64("body{}") + "';"));
    for (const char* directive :
         {"default-src 'none'", "img-src 'self'", "connect-src 'self'", "frame-ancestors 'none'",
          "base-uri 'none'", "form-action 'none'"}) {
        EXPECT_THAT(policy, HasSubstr(directive));
    }
    EXPECT_THAT(policy, Not(HasSubstr("unsafe")));
    EXPECT_THAT(policy, Not(HasSubstr("*")));
}

}  // namespace
}  // namespace quillmere::receiver
