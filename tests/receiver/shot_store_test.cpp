#include "receiver/shot_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::receiver {
namespace {

namespace fs = std::filesystem;

// The store's own test of a picture is the WebP decoder; here a marker stands for "whole", so
// that the cases read plainly.
bool starts_whole(std::string_view bytes) {
    return bytes.starts_with("whole");
}

// The names of the files in the folder, not of the folders the store keeps there.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) {
        if (item.is_directory()) {
            continue;
        }
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    ShotStore store(dir_ / "new", starts_whole);
    const std::string first = store.save("whole first").name;
    const std::string second = store.save("whole second").name;
    EXPECT_TRUE(ShotStore::is_shot_name(first));
    EXPECT_NE(first, second);
    EXPECT_EQ(store.read(first), "whole first");
    EXPECT_EQ(store.read(second), "whole second");
    // Nothing but the pictures themselves is left in the folder.
    std::vector<std::string> expected = {first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir_ / "new"), expected);
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre(second, first));
    EXPECT_THAT(store.newest(1), ::testing::ElementsAre(second));

    std::ofstream(dir_ / "new" / "20000101-000000-777777.webp") << "planted";
    EXPECT_EQ(store.read("20000101-000000-777777.webp"), std::nullopt);
    EXPECT_EQ(store.read("../new/" + first), std::nullopt);
}

TEST_F(ShotStoreTest, ContinuesAfterWhatAnEarlierRunLeft) {
    write("20240101-120000-000041.webp", "whole old");
    write("20240101-120000-000007.webp", "whole older");
    write("notes.txt", "not a picture");
    ShotStore store(dir_, starts_whole);
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre("20240101-120000-000041.webp",
                                                         "20240101-120000-000007.webp"));
    EXPECT_EQ(store.read("notes.txt"), std::nullopt);

    const std::string next = store.save("whole new").name;
    EXPECT_THAT(next, ::testing::EndsWith("-000042.webp"));
    EXPECT_EQ(store.newest(1).front(), next);
    EXPECT_EQ(contents("20240101-120000-000041.webp"), "whole old");
}

// What a crash or a hand can leave in the folder, and what the next start makes of it.
TEST_F(ShotStoreTest, ListsOnlyWholePicturesAfterARestart) {
    write("20240101-120000-000003.webp", "whole");
    write("20240101-120000-000004.webp", "cut sho");  // damaged: never listed nor served
    write("20240101-120000-000005.webp", "");
    write(".incoming-20240101-120000-000006.webp.part", "whole but never renamed");
    ShotStore store(dir_, starts_whole);

    EXPECT_THAT(store.newest(10), ::testing::ElementsAre("20240101-120000-000003.webp"));
    EXPECT_EQ(store.read("20240101-120000-000004.webp"), std::nullopt);
    // The leftover of an interrupted save is gone; the damaged files are left for a person.
    EXPECT_FALSE(fs::exists(dir_ / ".incoming-20240101-120000-000006.webp.part"));
    EXPECT_TRUE(fs::exists(dir_ / "20240101-120000-000004.webp"));
    // A damaged file's name is not handed out again.
    EXPECT_THAT(store.save("whole").name, ::testing::EndsWith("-000006.webp"));
}

TEST_F(ShotStoreTest, APictureRemovedByHandLeavesTheList) {
    ShotStore store(dir_, starts_whole);
    const std::string kept = store.save("whole kept").name;
    const std::string removed = store.save("whole removed").name;
    const std::string read_later = store.save("whole read later").name;
    const std::string newest = store.save("whole newest").name;
    fs::remove(dir_ / removed);
    fs::remove(dir_ / newest);
    // Gaps among the newest are filled from older pictures, up to the number asked for.
    EXPECT_THAT(store.newest(2), ::testing::ElementsAre(read_later, kept));
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre(read_later, kept));

    fs::remove(dir_ / read_later);
    EXPECT_EQ(store.read(read_later), std::nullopt);
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre(kept));
}

// Uploads are stored from a thread of their own, several at a time.
TEST_F(ShotStoreTest, SavesSideBySideAreAllKeptInOrder) {
    ShotStore store(dir_, starts_whole);
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        savers.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                store.save("whole " + std::to_string(t) + "-" + std::to_string(i));
            }
        });
    }
    for (auto& saver : savers) {
        saver.join();
    }
    const auto names = store.newest(100);
    ASSERT_EQ(names.size(), 40u);
    // Newest first means counters falling; the names end with the counter.
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_GT(names[i - 1].substr(16), names[i].substr(16));
    }
    ShotStore reopened(dir_, starts_whole);
    EXPECT_EQ(reopened.newest(100), names);
}

TEST_F(ShotStoreTest, KeepsThumbnailsOnlyOfItsOwnPictures) {
    const std::string name = [&] {
        ShotStore store(dir_, starts_whole);
        const std::string saved = store.save("whole").name;
        EXPECT_EQ(store.read_thumbnail(saved), std::nullopt) << "none kept yet";
        store.keep_thumbnail(saved, "small");
        EXPECT_EQ(store.read_thumbnail(saved), "small");
        store.keep_thumbnail("20000101-000000-000009.webp", "planted");
        EXPECT_EQ(store.read_thumbnail("20000101-000000-000009.webp"), std::nullopt);
        EXPECT_EQ(store.read_thumbnail("../" + saved), std::nullopt);
        return saved;
    }();
    EXPECT_EQ(names_in(dir_ / "thumbs"), std::vector<std::string>{name});
    // An interrupted write leaves a temporary file that the next start removes.
    const auto leftover = dir_ / "thumbs" / (".incoming-" + name + ".part");
    std::ofstream(leftover) << "half";
    ShotStore reopened(dir_, starts_whole);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(reopened.read_thumbnail(name), "small");
    EXPECT_EQ(reopened.size(), 1u);
}

TEST_F(ShotStoreTest, AFailedSaveLeavesNothingBehind) {
    ShotStore store(dir_ / "gone", starts_whole);
    fs::remove_all(dir_ / "gone");
    EXPECT_THROW(store.save("whole"), std::runtime_error);
    EXPECT_TRUE(store.newest(10).empty());
}

TEST_F(ShotStoreTest, TheOldestPicturesGoBeyondEitherBound) {
    struct Case {
        const char* what;
        StoreBounds bounds;
        std::size_t kept;
    };
    // Five pictures of 10 bytes each.
    const std::vector<Case> cases = {
        {"by count", {3, 1000, 1000}, 3},
        {"by bytes", {100, 25, 1000}, 2},
        {"the newest stays even when it alone is over", {100, 5, 1000}, 1},
        {"within both", {5, 50, 1000}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / c.what;
        std::vector<std::string> names;
        {
            ShotStore store(folder, starts_whole, c.bounds);
            for (char i = '0'; i < '5'; ++i) {
                names.insert(names.begin(), store.save(std::string("whole....") + i).name);
            }
            names.resize(c.kept);
            EXPECT_EQ(store.newest(10), names);
            EXPECT_EQ(names_in(folder).size(), c.kept);
        }
        // A later start with tighter bounds holds the folder to them too.
        ShotStore tighter(folder, starts_whole, {1, 1000, 1000});
        EXPECT_THAT(tighter.newest(10), ::testing::ElementsAre(names.front()));
        EXPECT_EQ(names_in(folder).size(), 1u);
    }
}

// What the store keeps for a picture is the picture and its thumbnail: both count against the
// byte bound, and both go when the picture does.
TEST_F(ShotStoreTest, ThumbnailsCountAgainstTheBytesAndLeaveWithTheirPictures) {
    ShotStore store(dir_, starts_whole, {100, 30, 1000});
    const std::string oldest = store.save("whole....0").name;
    const std::string middle = store.save("whole....1").name;
    store.keep_thumbnail(oldest, "thumb");
    ASSERT_EQ(store.newest(10), (std::vector<std::string>{middle, oldest})) << "25 of 30 bytes";
    // 10 + 10 + 5 + 6 bytes are over the bound: the oldest picture leaves, thumbnail and all.
    store.keep_thumbnail(middle, "thumb!");
    EXPECT_EQ(store.newest(10), std::vector<std::string>{middle});
    EXPECT_EQ(names_in(dir_ / "thumbs"), std::vector<std::string>{middle});
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{middle});
    // A later start counts the thumbnails found on disk too, and drops those of no picture.
    const std::string newest = store.save("whole....2").name;
    std::ofstream(dir_ / "thumbs" / "20000101-000000-000009.webp") << "orphan";
    ShotStore reopened(dir_, starts_whole, {100, 25, 1000});
    EXPECT_EQ(reopened.newest(10), std::vector<std::string>{newest});
    EXPECT_TRUE(names_in(dir_ / "thumbs").empty());
}

TEST_F(ShotStoreTest, KeepsInMemoryOnlyTheNewestPicturesThatFit) {
    ShotStore store(dir_, starts_whole, {100, 1000, 25});
    const std::string oldest = store.save("whole....0").name;
    const std::string middle = store.save("whole....1").name;
    const std::string newest = store.save("whole....2").name;
    // Changed behind the store's back: a picture in memory is served as stored, one that is
    // not is read from the disk.
    for (const auto& name : {oldest, middle, newest}) {
        write(name, "whole, changed");
    }
    EXPECT_EQ(store.read(newest), "whole....2");
    EXPECT_EQ(store.read(middle), "whole....1");
    EXPECT_EQ(store.read(oldest), "whole, changed");
}

#ifndef _WIN32  // links need a privilege there
// The thumbnails' folder is opened like the pictures' one: a link there is never followed.
TEST_F(ShotStoreTest, ALinkInThePlaceOfTheThumbnailsIsNeverFollowed) {
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    fs::create_directories(dir_ / "store");
    fs::create_directory_symlink(outside, dir_ / "store" / "thumbs");
    EXPECT_THROW(ShotStore(dir_ / "store", starts_whole), std::runtime_error);

    fs::remove(dir_ / "store" / "thumbs");
    ShotStore store(dir_ / "store", starts_whole);
    const std::string name = store.save("whole").name;
    std::ofstream(outside / "secret") << "secret";
    fs::create_symlink(outside / "secret", dir_ / "store" / "thumbs" / name);
    EXPECT_EQ(store.read_thumbnail(name), std::nullopt);
    store.keep_thumbnail(name, "small");
    EXPECT_EQ(store.read_thumbnail(name), "small");
    EXPECT_EQ(contents("outside/secret"), "secret");
}

TEST_F(ShotStoreTest, LeavesOutAndNamesOddEntriesOnce) {
    write("20240101-120000-000001.webp", "whole");
    const fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside");
    write("../" + outside.filename().string(), "whole secret");
    fs::create_symlink(outside, dir_ / "20240101-120000-000002.webp");
    fs::create_directory(dir_ / "20240101-120000-000003.webp");
    fs::create_symlink(outside, dir_ / ".incoming-20240101-120000-000004.webp.part");
    ShotStore store(dir_, starts_whole);
    std::vector<std::string> reported;
    store.report_skipped_to([&](const std::string& name) { reported.push_back(name); });
    EXPECT_THAT(reported, ::testing::UnorderedElementsAre("20240101-120000-000002.webp",
                                                          "20240101-120000-000003.webp"));
    EXPECT_THAT(store.newest(10), ::testing::ElementsAre("20240101-120000-000001.webp"));
    EXPECT_EQ(store.read("20240101-120000-000002.webp"), std::nullopt);
    // A leftover link of a save is removed, and what it pointed to stays.
    EXPECT_FALSE(
        fs::exists(fs::symlink_status(dir_ / ".incoming-20240101-120000-000004.webp.part")));
    EXPECT_TRUE(fs::exists(outside));

    // A listed picture replaced by a link later is named when it is found, and only then.
    fs::remove(dir_ / "20240101-120000-000001.webp");
    fs::create_symlink(outside, dir_ / "20240101-120000-000001.webp");
    EXPECT_EQ(store.read("20240101-120000-000001.webp"), std::nullopt);
    EXPECT_EQ(store.read("20240101-120000-000001.webp"), std::nullopt);
    EXPECT_TRUE(store.newest(10).empty());
    EXPECT_EQ(std::count(reported.begin(), reported.end(), "20240101-120000-000001.webp"), 1);
    fs::remove(outside);
}
#endif

}  // namespace
}  // namespace quillmere::receiver
