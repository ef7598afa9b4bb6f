#include "tools/receiver/shot_store.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::receiver {
namespace {

namespace fs = std::filesystem;

class ShotStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("quillmere-store");
        dir_ = temp_->path();
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string contents(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::optional<quillmere::testing::TempDir> temp_;
    fs::path dir_;
};

TEST(ShotStoreName, AcceptsOnlyTheShapeItMakes) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"20261215-083301-000001.webp", true},
        {"20261215-083301-1234567.webp", true},
        {"20261215-083301-00001.webp", false},
        {"20261215-083301-000001.webp.png", false},
        {"20261215-083301-000001.WEBP", false},
        {"20261215_083301-000001.webp", false},
        {"2026121a-083301-000001.webp", false},
        {"../20261215-083301-000001.webp", false},
        {"20261215-083301-000001.webp/..", false},
        {"20261215-083301-00000/.webp", false},
        {"20261215-083301-0000001234567890123.webp", false},
        {".webp", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShotStore::is_shot_name(c.name), c.accepted);
    }
}

TEST_F(ShotStoreTest, ReadsBackOnlyWhatItSaved) {
    ShotStore store(dir_ / "new");
    const std::string first = store.save("first");
    const std::string second = store.save("second");
    EXPECT_TRUE(ShotStore::is_shot_name(first));
    EXPECT_NE(first, second);
    EXPECT_EQ(store.read(first), "first");
    EXPECT_EQ(store.read(second), "second");
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre(second, first));
    EXPECT_THAT(store.newest(1), ::testing::ElementsAre(second));

    std::ofstream(dir_ / "new" / "20000101-000000-777777.webp") << "planted";
    EXPECT_EQ(store.read("20000101-000000-777777.webp"), std::nullopt);
    EXPECT_EQ(store.read("../new/" + first), std::nullopt);
}

TEST_F(ShotStoreTest, ContinuesAfterWhatAnEarlierRunLeft) {
    write("20240101-120000-000041.webp", "old");
    write("20240101-120000-000007.webp", "older");
    write("notes.txt", "not a picture");
    ShotStore store(dir_);
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre("20240101-120000-000041.webp",
                                                         "20240101-120000-000007.webp"));
    EXPECT_EQ(store.read("notes.txt"), std::nullopt);

    const std::string next = store.save("new");
    EXPECT_THAT(next, ::testing::EndsWith("-000042.webp"));
    EXPECT_EQ(store.newest(1).front(), next);
    EXPECT_EQ(contents("20240101-120000-000041.webp"), "old");
}

}  // namespace
}  // namespace quillmere::receiver
