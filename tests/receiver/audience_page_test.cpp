#include "receiver/audience_page.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere::receiver {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t AT_14_03_27 = 1798812207000;  // 2027-01-01 14:03:27 UTC

class AudiencePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(AudiencePageTest, HoldsTheNewestPictureBeforeAnyScriptRuns) {
    const std::string page =
        render_audience_page(StoredShot{"20270101-140327-000012.webp", AT_14_03_27}, 12);
    EXPECT_THAT(page, HasSubstr("<body class=\"has-picture\" data-count=\"12\">"));
    EXPECT_THAT(page, HasSubstr("<span id=\"when\">14:03:27</span>"));
    const std::regex latest("<img id=\"latest\"[^>]*>");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(page, found, latest));
    const std::string img = found[0];
    EXPECT_THAT(img, HasSubstr("src=\"shots/20270101-140327-000012.webp\""));
    EXPECT_THAT(img, HasSubstr("alt=\"第 12 张画面，14:03:27\""));
    EXPECT_THAT(img, HasSubstr("width=\"1270\" height=\"760\""));
    EXPECT_THAT(img, HasSubstr("fetchpriority=\"high\""));
    EXPECT_THAT(page, Not(HasSubstr("{{")));
}

TEST_F(AudiencePageTest, WithoutPicturesHasNoPictureAddress) {
    const std::string page = render_audience_page(std::nullopt, 0);
    EXPECT_THAT(page, HasSubstr("<body class=\"\" data-count=\"0\">"));
    EXPECT_THAT(page, Not(HasSubstr("src=\"shots/")));
    EXPECT_THAT(page, HasSubstr("等待第一张画面"));
    EXPECT_THAT(page, Not(HasSubstr("{{")));
}

// A policy that allows only the receiver's own files must fit the page as it is.
TEST_F(AudiencePageTest, HasNoInlineScriptOrStyle) {
    const std::string page = render_audience_page(StoredShot{"x.webp", AT_14_03_27}, 1);
    EXPECT_FALSE(std::regex_search(page, std::regex("<script(?![^>]*\\bsrc=)")));
    EXPECT_THAT(page, Not(HasSubstr("<style")));
    EXPECT_FALSE(std::regex_search(page, std::regex("\\sstyle=")));
    EXPECT_FALSE(std::regex_search(page, std::regex("\\son[a-z]+=")));
    EXPECT_THAT(page, HasSubstr("<meta name=\"description\""));
}

TEST_F(AudiencePageTest, NamesAPictureByNumberAndTime) {
    EXPECT_EQ(picture_alt(1, AT_14_03_27), "第 1 张画面，14:03:27");
    EXPECT_EQ(picture_alt(205, AT_14_03_27 + 3'600'000), "第 205 张画面，15:03:27");
}

}  // namespace
}  // namespace quillmere::receiver
