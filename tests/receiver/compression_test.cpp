#include "receiver/compression.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <zlib.h>

namespace quillmere::receiver {
namespace {

std::string gunzip(const std::string& compressed) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(AcceptsGzip, ReadsTheCodingsAndTheirWeights) {
    const struct {
        std::string_view field;
        bool accepted;
    } cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"br;q=1.0, GZIP;q=0.5", true},
        {"*", true},
        {"", false},
        {"identity", false},
        {"br, deflate", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"gzip;q=0.001", true},
        {"x-gzip", false},
        {"gzip;q=0, *", false},
        {"*;q=0", false},
        {"*;q=0, gzip", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field));
        EXPECT_EQ(accepts_gzip(c.field), c.accepted);
    }
}

TEST(Gzip, GivesTheBytesBackAndShrinksText) {
    std::string page;
    for (int i = 0; i < 400; ++i) {
        page += "<button type=\"button\" data-name=\"20270101-140327-" + std::to_string(i) +
                ".webp\"></button>\n";
    }
    const auto compressed = gzip(page);
    ASSERT_TRUE(compressed);
    EXPECT_LT(compressed->size(), page.size() / 4);
    EXPECT_EQ(gunzip(*compressed), page);
    EXPECT_EQ(gunzip(*gzip("")), "");
}

TEST(CompressedCopy, CompressesEachVersionOnce) {
    CompressedCopy copy;
    const auto first = copy.of("version one");
    ASSERT_TRUE(first);
    EXPECT_EQ(copy.of("version one"), first) << "the same body is not compressed again";
    const auto second = copy.of("version two");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(gunzip(*second), "version two");
    EXPECT_EQ(gunzip(*first), "version one") << "a copy handed out stays whole";
}

}  // namespace
}  // namespace quillmere::receiver
