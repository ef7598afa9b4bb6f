#include "tests/receiver/receiver_fixture.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "tests/receiver/raw_connection.h"

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 15s;

}  // namespace

void ReceiverFixture::start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data", temp_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    receiver_ = std::make_unique<ReceiverProcess>(args);
    const auto address = receiver_->wait_for_address(START_TIMEOUT);
    ASSERT_TRUE(address) << receiver_->output();
    base_ = *address;
    port_ = port_of(base_);
}

void ReceiverFixture::TearDown() {
    if (receiver_) {
        EXPECT_EQ(receiver_->stop(SIGINT, STOP_TIMEOUT), 0) << receiver_->output();
    }
}

std::size_t ReceiverFixture::stored_count() const {
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(temp_.path())) {
        count += item.path().extension() == ".webp" ? 1 : 0;
    }
    return count;
}

std::size_t ReceiverFixture::resident_bytes() const {
    std::ifstream status("/proc/" + std::to_string(receiver_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

}  // namespace quillmere::testing
