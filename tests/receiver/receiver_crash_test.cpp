// The real quillmere-receiver program killed at random moments while pictures stream in, and
// its folder changed by hand: what it lists and serves afterwards.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/receiver/raw_connection.h"
#include "tests/receiver/receiver_http.h"
#include "tests/receiver/receiver_process.h"
#include "tests/support/webp_decoding.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 15s;

std::unique_ptr<ReceiverProcess> start_receiver(const fs::path& data_dir, std::string& base) {
    auto receiver = std::make_unique<ReceiverProcess>(
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--data", data_dir.string()});
    const auto address = receiver->wait_for_address(START_TIMEOUT);
    EXPECT_TRUE(address) << receiver->output();
    base = address.value_or("");
    return receiver;
}

// One upload over a raw connection, so that a receiver killed half-way is no test failure:
// the stored name when the receiver acknowledged it, empty otherwise.
std::string upload_raw(int port, const std::string& webp) {
    const std::string body =
        "--b0undary\r\nContent-Disposition: form-data; name=\"data\"; filename=\"s.webp\"\r\n"
        "Content-Type: image/webp\r\n\r\n" +
        webp + "\r\n--b0undary--\r\n";
    try {
        RawConnection connection(port);
        connection.send(
            "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            "Content-Type: multipart/form-data; boundary=b0undary\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body,
            5000ms);
        const std::string reply = connection.read_until_closed(5000ms);
        if (reply.rfind("HTTP/1.1 200", 0) != 0) {
            return {};
        }
        const auto url_end = reply.find(".webp\"");
        const auto name_at = reply.rfind('/', url_end);
        return url_end == std::string::npos ? ""
                                            : reply.substr(name_at + 1, url_end + 5 - name_at - 1);
    } catch (const std::runtime_error&) {
        return {};  // the receiver is gone
    }
}

std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(dir)) {
        if (item.path().filename().string().rfind(".incoming-", 0) == 0) {
            found.push_back(item.path().filename().string());
        }
    }
    return found;
}

TEST(ReceiverCrash, AcknowledgedPicturesSurviveAKillAndNothingDamagedIsListed) {
    TempDir temp;
    const fs::path data_dir = temp.path() / "shots";
    // Large enough (about a megabyte each) that a kill often lands while one is being written.
    std::vector<std::string> pictures;
    for (std::uint8_t seed = 1; seed <= 3; ++seed) {
        pictures.push_back(make_webp(600, 420, seed, true));
    }
    std::map<std::string, const std::string*> acknowledged;
    std::mt19937 random(25);
    std::uniform_int_distribution<int> kill_after_ms(50, 600);
    const auto give_up = Clock::now() + 25s;
    int trials = 0;
    int leftovers_seen = 0;
    std::string base;
    auto receiver = start_receiver(data_dir, base);
    ASSERT_FALSE(base.empty());

    for (; trials < 25 && Clock::now() < give_up; ++trials) {
        SCOPED_TRACE("trial " + std::to_string(trials));
        std::atomic<bool> killed{false};
        std::mutex mutex;
        const int port = port_of(base);
        std::thread uploader([&] {
            for (std::size_t i = 0; !killed.load(); ++i) {
                const std::string& picture = pictures[i % pictures.size()];
                const std::string name = upload_raw(port, picture);
                if (!name.empty()) {
                    const std::lock_guard lock(mutex);
                    acknowledged[name] = &picture;
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms(random)));
        receiver->stop(SIGKILL, STOP_TIMEOUT);
        killed.store(true);
        uploader.join();
        leftovers_seen += temporary_files(data_dir).empty() ? 0 : 1;

        receiver = start_receiver(data_dir, base);
        ASSERT_FALSE(base.empty());
        EXPECT_THAT(temporary_files(data_dir), ::testing::IsEmpty());
        for (const auto& [name, picture] : acknowledged) {
            SCOPED_TRACE(name);
            const HttpReply served = get(base + "/shots/" + name);
            EXPECT_EQ(served.status, 200);
            EXPECT_TRUE(served.body == *picture) << "acknowledged, then lost or changed";
        }
        const auto listed = parse(get(base + "/shots.json"));
        ASSERT_TRUE(listed.contains("shots")) << listed.dump();
        for (const auto& shot : listed["shots"]) {
            const std::string name = shot["name"];
            SCOPED_TRACE(name);
            const HttpReply served = get(base + "/shots/" + name);
            EXPECT_EQ(served.status, 200);
            EXPECT_TRUE(decode_webp(served.body).has_value()) << "listed but damaged";
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(receiver->stop(SIGINT, STOP_TIMEOUT), 0) << receiver->output();
    EXPECT_GE(acknowledged.size(), 5u);
    std::cout << trials << " kills, " << acknowledged.size() << " pictures acknowledged, "
              << leftovers_seen << " kills left a half-written file behind\n";
}

TEST(ReceiverCrash, FilesDamagedOrRemovedByHandAreNotListed) {
    TempDir temp;
    const fs::path data_dir = temp.path() / "shots";
    std::string base;
    auto receiver = start_receiver(data_dir, base);
    ASSERT_FALSE(base.empty());
    std::vector<std::string> names;
    for (std::uint8_t seed = 1; seed <= 4; ++seed) {
        const HttpReply reply =
            post_parts(base + "/upload", {{"data", "s.webp", make_webp(64, 48, seed, true)}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        const std::string url = parse(reply)["url"];
        names.push_back(url.substr(url.rfind('/') + 1));
    }
    ASSERT_EQ(receiver->stop(SIGINT, STOP_TIMEOUT), 0) << receiver->output();

    // Cut short, and emptied: what a crash of an older version or a full disk leaves.
    const std::string whole = read_file(data_dir / names[1]);
    write_file(data_dir / names[1], whole.substr(0, whole.size() / 2));
    write_file(data_dir / names[2], "");
    receiver = start_receiver(data_dir, base);
    ASSERT_FALSE(base.empty());
    auto listed_names = [&] {
        const auto list = parse(get(base + "/shots.json"));
        std::vector<std::string> listed;
        for (const auto& shot : list["shots"]) {
            listed.push_back(shot["name"]);
        }
        return listed;
    };
    EXPECT_THAT(listed_names(), ::testing::ElementsAre(names[3], names[0]));
    EXPECT_EQ(get(base + "/shots/" + names[1]).status, 404);
    EXPECT_EQ(get(base + "/shots/" + names[2]).status, 404);

    // Removed by hand while the receiver runs: gone from the list, not listed and then missing.
    fs::remove(data_dir / names[3]);
    EXPECT_THAT(listed_names(), ::testing::ElementsAre(names[0]));
    EXPECT_EQ(get(base + "/shots/" + names[3]).status, 404);
    EXPECT_EQ(receiver->stop(SIGINT, STOP_TIMEOUT), 0) << receiver->output();
}

}  // namespace
}  // namespace quillmere::testing
