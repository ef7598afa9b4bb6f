// The run log's store: every line comes back as it went in, whichever block it lies in and in
// whatever order it is read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/log_store.h"

namespace quillmere {
namespace {

std::string numbered(std::size_t i) {
    // Alike lines, as a log's are, with characters of one to four bytes; every 17th is empty.
    if (i % 17 == 5) return {};
    return "[2027-01-01 09:00:00] 画面变化小于阈值8，跳过自动上传 😀 #" + std::to_string(i);
}

TEST(LogStore, EveryLineComesBackAcrossBlocksInAnyOrder) {
    const std::size_t block = LogStore::BLOCK_LINES;
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, block - 1, block, block + 1, 5 * block + 3}) {
        SCOPED_TRACE(count);
        LogStore store;
        for (std::size_t i = 0; i < count; ++i) store.append(numbered(i));
        ASSERT_EQ(store.size(), count);
        EXPECT_EQ(store.empty(), count == 0);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(store.line(i), numbered(i)) << i;
        // Backwards, and jumping between the first block, the newest lines and the middle.
        for (std::size_t i = count; i-- > 0;) ASSERT_EQ(store.line(i), numbered(i)) << i;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = i % 2 == 0 ? i / 2 : count - 1 - i / 2;
            ASSERT_EQ(store.line(j), numbered(j)) << j;
        }
    }
}

TEST(LogStore, LongLinesAndBytesOfEveryValueButALineFeedSurvive) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) {
        if (b != '\n') every_byte.push_back(static_cast<char>(b));
    }
    const std::vector<std::string> lines = {std::string(300000, 'a'), every_byte, "",
                                            "\r\t\x1b[31m"};
    LogStore store;
    for (std::size_t round = 0; round < LogStore::BLOCK_LINES; ++round) {
        for (const std::string& line : lines) store.append(line);
    }
    for (std::size_t i = 0; i < store.size(); ++i) {
        ASSERT_EQ(store.line(i), lines[i % lines.size()]) << i;
    }
}

}  // namespace
}  // namespace quillmere
