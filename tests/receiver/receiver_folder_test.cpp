// The real quillmere-receiver program with things planted in its data folder by someone else
// on the machine, and with the store's bounds.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receiver/shot_store.h"
#include "tests/receiver/receiver_fixture.h"
#include "tests/receiver/receiver_http.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

using ReceiverFolderTest = ReceiverFixture;

std::string stored_name(const HttpReply& reply) {
    const std::string url = parse(reply).value("url", "");
    return url.substr(url.rfind('/') + 1);
}

std::vector<std::string> listed(const std::string& base) {
    std::vector<std::string> names;
    const auto list = parse(get(base + "/shots.json"));
    for (const auto& shot : list["shots"]) {
        names.push_back(shot["name"]);
    }
    return names;
}

// A secret that only its owner may read, outside the data folder.
fs::path plant_secret(const fs::path& where) {
    const fs::path secret = where / "secret.webp";
    write_file(secret, "owner's secret");
    chmod(secret.c_str(), 0600);
    return secret;
}

TEST_F(ReceiverFolderTest, AStoredPictureReplacedByALinkIsNeitherServedNorListed) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string name =
        stored_name(post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(8, 8, 1)}}));
    ASSERT_TRUE(receiver::ShotStore::is_shot_name(name));
    const fs::path secret = plant_secret(temp_.path().parent_path());
    fs::remove(temp_.path() / name);
    fs::create_symlink(secret, temp_.path() / name);

    const HttpReply served = get(base_ + "/shots/" + name);
    EXPECT_EQ(served.status, 404);
    EXPECT_THAT(served.body, ::testing::Not(HasSubstr("secret")));
    EXPECT_TRUE(listed(base_).empty());
    // Said once, however often it is asked for.
    get(base_ + "/shots/" + name);
    ASSERT_TRUE(receiver_->wait_for_output("left out " + name, 5s)) << receiver_->output();
    const std::string output = receiver_->output();
    EXPECT_EQ(output.find("left out " + name), output.rfind("left out " + name));
    fs::remove(secret);
}

TEST_F(ReceiverFolderTest, ALinkOnTheNextTemporaryNameIsNotWrittenThrough) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string first =
        stored_name(post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(8, 8, 1)}}));
    const fs::path secret = plant_secret(temp_.path().parent_path());
    // The next names: this second's stamp and the next few, with the next counters.
    const std::regex shape(R"((\d{8}-\d{6})-(\d+)\.webp)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first, match, shape));
    const long counter = std::stol(match[2].str());
    const auto now = std::chrono::system_clock::now();
    for (int second = 0; second < 3; ++second) {
        const std::time_t when =
            std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&when));
        for (long next = counter + 1; next <= counter + 2; ++next) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%06ld", next);
            fs::create_symlink(secret, temp_.path() / (".incoming-" + std::string(stamp) + "-" +
                                                       digits + ".webp.part"));
        }
    }
    // The links are taken away, never written through, and the uploads stored all the same.
    for (std::uint8_t seed = 2; seed <= 4; ++seed) {
        const HttpReply stored =
            post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(8, 8, seed)}});
        EXPECT_EQ(stored.status, 200) << stored.body;
    }
    EXPECT_EQ(read_file(secret), "owner's secret");
    EXPECT_EQ(stored_count(), 4u);
    fs::remove(secret);
}

TEST_F(ReceiverFolderTest, KeepsOnlyTheNewestPictures) {
    ASSERT_NO_FATAL_FAILURE(start({"--keep", "3"}));
    std::vector<std::string> names;
    for (std::uint8_t seed = 1; seed <= 5; ++seed) {
        names.push_back(stored_name(
            post_parts(base_ + "/upload", {{"data", "s.webp", make_webp(8, 8, seed)}})));
    }
    EXPECT_THAT(listed(base_), ::testing::ElementsAre(names[4], names[3], names[2]));
    EXPECT_EQ(stored_count(), 3u);
    EXPECT_EQ(get(base_ + "/shots/" + names[0]).status, 404);
}

}  // namespace
}  // namespace quillmere::testing
