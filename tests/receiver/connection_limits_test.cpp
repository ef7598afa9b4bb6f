#include "tools/receiver/connection_limits.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::receiver {
namespace {

// A connection that only remembers whether it waits and whether it was closed.
class StubConnection final : public LimitedConnection {
  public:
    explicit StubConnection(bool waiting) : waiting_(waiting) {}
    bool is_waiting_for_request() const override { return waiting_; }
    void close() override { closed = true; }
    bool closed = false;

  private:
    bool waiting_;
};

std::shared_ptr<StubConnection> stub(bool waiting) {
    return std::make_shared<StubConnection>(waiting);
}

TEST(ConnectionLimits, PushesOutTheOldestWaitingConnectionOfTheSameAddress) {
    ConnectionLimits limits(2, 100);
    const auto busy = stub(false);
    const auto first_waiting = stub(true);
    const auto other_address = stub(true);
    ASSERT_TRUE(limits.admit(busy, "10.0.0.1"));
    ASSERT_TRUE(limits.admit(other_address, "10.0.0.2"));
    ASSERT_TRUE(limits.admit(first_waiting, "10.0.0.1"));

    const auto newcomer = stub(true);
    EXPECT_TRUE(limits.admit(newcomer, "10.0.0.1"));
    EXPECT_TRUE(first_waiting->closed);
    EXPECT_FALSE(busy->closed);
    EXPECT_FALSE(other_address->closed);
    EXPECT_FALSE(newcomer->closed);
}

TEST(ConnectionLimits, RefusesWhenEveryConnectionInTheWayIsBusy) {
    ConnectionLimits limits(2, 100);
    const auto busy = {stub(false), stub(false)};
    for (const auto& connection : busy) {
        ASSERT_TRUE(limits.admit(connection, "10.0.0.1"));
    }
    EXPECT_FALSE(limits.admit(stub(true), "10.0.0.1"));
    EXPECT_TRUE(limits.admit(stub(true), "10.0.0.2"));
    for (const auto& connection : busy) {
        EXPECT_FALSE(connection->closed);
    }
}

TEST(ConnectionLimits, BoundsAllAddressesTogether) {
    ConnectionLimits limits(10, 3);
    std::vector<std::shared_ptr<StubConnection>> connections;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        connections.push_back(stub(true));
        EXPECT_TRUE(limits.admit(connections.back(), address));
    }
    EXPECT_TRUE(connections[0]->closed);
    EXPECT_FALSE(connections[1]->closed);
    EXPECT_FALSE(connections[3]->closed);
}

TEST(ConnectionLimits, ClosedConnectionsFreeTheirPlace) {
    ConnectionLimits limits(1, 100);
    auto gone = stub(false);
    ASSERT_TRUE(limits.admit(gone, "10.0.0.1"));
    gone.reset();
    const auto next = stub(false);
    EXPECT_TRUE(limits.admit(next, "10.0.0.1"));

    limits.close_all();
    EXPECT_TRUE(next->closed);
}

}  // namespace
}  // namespace quillmere::receiver
