#include "receiver/connection_limits.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::receiver {
namespace {

using namespace std::chrono_literals;
using Clock = LimitedConnection::Clock;

const Clock::time_point START = Clock::now();
constexpr auto GRACE = 1s;
constexpr auto ADMITTED = ConnectionLimits::Admission::Admitted;
constexpr auto RESERVED = ConnectionLimits::Admission::Reserved;
constexpr auto REFUSED = ConnectionLimits::Admission::Refused;

// A connection that only remembers since when it waits and whether it was closed.
class StubConnection final : public LimitedConnection {
  public:
    explicit StubConnection(std::optional<Clock::time_point> waiting_since)
        : waiting_since_(waiting_since) {}
    std::optional<Clock::time_point> waiting_since() const override { return waiting_since_; }
    void close() override { closed = true; }
    bool closed = false;

  private:
    std::optional<Clock::time_point> waiting_since_;
};

std::shared_ptr<StubConnection> busy() {
    return std::make_shared<StubConnection>(std::nullopt);
}

std::shared_ptr<StubConnection> waiting_since(Clock::time_point since) {
    return std::make_shared<StubConnection>(since);
}

TEST(ConnectionLimits, PushesOutTheOldestSilentConnectionOfTheSameAddress) {
    ConnectionLimits limits(2, 1000, 100, 0, GRACE);
    const auto silent = waiting_since(START);
    const auto other_address = waiting_since(START);
    const auto working = busy();
    ASSERT_EQ(ADMITTED, limits.admit(working, "10.0.0.1", START));
    ASSERT_EQ(ADMITTED, limits.admit(other_address, "10.0.0.2", START));
    ASSERT_EQ(ADMITTED, limits.admit(silent, "10.0.0.1", START));

    const auto newcomer = waiting_since(START + 2s);
    EXPECT_EQ(ADMITTED, limits.admit(newcomer, "10.0.0.1", START + 2s));
    EXPECT_TRUE(silent->closed);
    EXPECT_FALSE(working->closed);
    EXPECT_FALSE(other_address->closed);
    EXPECT_FALSE(newcomer->closed);
}

TEST(ConnectionLimits, ARoomBehindOneAddressAskingAtOnceIsNotCutOff) {
    ConnectionLimits limits(2, 1000, 100, 0, GRACE);
    std::vector<std::shared_ptr<StubConnection>> room;
    // Each connected a moment ago and its request is on its way.
    for (int i = 0; i < 10; ++i) {
        const auto now = START + i * 10ms;
        room.push_back(i % 2 == 0 ? waiting_since(now) : busy());
        EXPECT_EQ(ADMITTED, limits.admit(room.back(), "10.0.0.1", now));
    }
    for (const auto& connection : room) {
        EXPECT_FALSE(connection->closed);
    }
}

TEST(ConnectionLimits, BoundsAllAddressesTogetherWhateverTheirAge) {
    ConnectionLimits limits(10, 1000, 3, 0, GRACE);
    std::vector<std::shared_ptr<StubConnection>> connections;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        connections.push_back(waiting_since(START));
        EXPECT_EQ(ADMITTED, limits.admit(connections.back(), address, START));
    }
    EXPECT_TRUE(connections[0]->closed);
    EXPECT_FALSE(connections[1]->closed);
    EXPECT_FALSE(connections[3]->closed);
}

TEST(ConnectionLimits, RefusesWhenEveryConnectionIsBusy) {
    ConnectionLimits limits(10, 1000, 2, 0, GRACE);
    const auto working = {busy(), busy()};
    for (const auto& connection : working) {
        ASSERT_EQ(ADMITTED, limits.admit(connection, "10.0.0.1", START));
    }
    EXPECT_EQ(REFUSED, limits.admit(waiting_since(START), "10.0.0.2", START));
    for (const auto& connection : working) {
        EXPECT_FALSE(connection->closed);
    }
}

TEST(ConnectionLimits, ClosedConnectionsFreeTheirPlace) {
    ConnectionLimits limits(1, 1000, 1, 0, GRACE);
    auto gone = busy();
    ASSERT_EQ(ADMITTED, limits.admit(gone, "10.0.0.1", START));
    gone.reset();
    const auto next = busy();
    EXPECT_EQ(ADMITTED, limits.admit(next, "10.0.0.1", START));

    limits.close_all();
    EXPECT_TRUE(next->closed);
}

TEST(ConnectionLimits, BusyConnectionsLeaveTheReserveForThePresenter) {
    ConnectionLimits limits(10, 1000, 2, 2, GRACE);
    const std::vector<std::shared_ptr<StubConnection>> crowd = {busy(), busy()};
    for (const auto& connection : crowd) {
        ASSERT_EQ(ADMITTED, limits.admit(connection, "10.0.0.1", START));
    }
    // The audience's newcomers fill the reserve while they wait for their heads...
    const auto first = waiting_since(START);
    const auto second = waiting_since(START + 1ms);
    EXPECT_EQ(RESERVED, limits.admit(first, "10.0.0.2", START));
    EXPECT_EQ(RESERVED, limits.admit(second, "10.0.0.3", START + 1ms));
    // ...but cannot hold it: the next one pushes out the oldest still waiting.
    const auto presenter = waiting_since(START + 2ms);
    EXPECT_EQ(RESERVED, limits.admit(presenter, "10.0.0.4", START + 2ms));
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(second->closed);
    for (const auto& connection : crowd) {
        EXPECT_FALSE(connection->closed);
    }
}

TEST(ConnectionLimits, OneAddressCannotTakeEveryConnection) {
    ConnectionLimits limits(2, 3, 10, 1, GRACE);
    std::vector<std::shared_ptr<StubConnection>> crowd;
    for (int i = 0; i < 3; ++i) {
        crowd.push_back(busy());
        ASSERT_EQ(ADMITTED, limits.admit(crowd.back(), "10.0.0.1", START));
    }
    // The address's next one may only upload; other addresses are let in as before.
    const auto more = waiting_since(START);
    EXPECT_EQ(RESERVED, limits.admit(more, "10.0.0.1", START));
    EXPECT_EQ(ADMITTED, limits.admit(waiting_since(START), "10.0.0.2", START));
    for (const auto& connection : crowd) {
        EXPECT_FALSE(connection->closed);
    }
}

TEST(ConnectionLimits, RefusesWhenTheReserveIsBusyToo) {
    ConnectionLimits limits(10, 1000, 1, 1, GRACE);
    const auto working = busy();
    const auto uploading = busy();
    ASSERT_EQ(ADMITTED, limits.admit(working, "10.0.0.1", START));
    ASSERT_EQ(RESERVED, limits.admit(uploading, "10.0.0.2", START));
    EXPECT_EQ(REFUSED, limits.admit(waiting_since(START), "10.0.0.3", START));
    EXPECT_FALSE(working->closed);
    EXPECT_FALSE(uploading->closed);
}

}  // namespace
}  // namespace quillmere::receiver
