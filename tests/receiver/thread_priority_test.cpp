#include "receiver/thread_priority.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "receiver/event_hub.h"
#include "receiver/http_connection.h"
#include "receiver/receiver_options.h"
#include "receiver/receiver_routes.h"
#include "receiver/serving_lane.h"
#include "receiver/shot_store.h"
#include "tests/support/temp_dir.h"

namespace quillmere::receiver {
namespace {

using namespace std::chrono_literals;

// Every thread of this process and its nice value, from /proc (field 19 of each task's stat).
std::map<int, int> nice_by_thread() {
    std::map<int, int> nice;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name may hold spaces; the fields after it are plain numbers.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        nice[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return nice;
}

// The one thread that is in `after` but not in `before`.
int new_thread(const std::map<int, int>& before, const std::map<int, int>& after) {
    std::set<int> added;
    for (const auto& [id, nice] : after) {
        if (!before.contains(id)) {
            added.insert(id);
        }
    }
    EXPECT_EQ(added.size(), 1u);
    return added.empty() ? 0 : *added.begin();
}

// The nice value of the thread once it has settled: a thread sets its own as it starts.
int settled_nice(int thread, int expected) {
    int nice = 0;
    for (int i = 0; i < 200; ++i) {
        nice = nice_by_thread().at(thread);
        if (nice == expected) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return nice;
}

TEST(ThreadPriority, OnlyTheCallingThreadGivesWay) {
    const int own_before = nice_by_thread().at(gettid());
    int other_thread = 0;
    int other_nice = 0;
    std::thread nicer([&] {
        give_way_to_uploads();
        other_thread = gettid();
        other_nice = nice_by_thread().at(other_thread);
    });
    nicer.join();
    EXPECT_EQ(other_nice, std::min(own_before + 10, 19));
    EXPECT_EQ(nice_by_thread().at(gettid()), own_before);
}

// The serving lane gives way to the thread that takes uploads; the hub, which tells of them,
// does not.
TEST(ThreadPriority, TheServingLaneGivesWayAndTheHubDoesNot) {
    const quillmere::testing::TempDir temp("quillmere-priority");
    ReceiverOptions options;
    options.data_dir = temp.path();
    ShotStore store(options.data_dir, [](std::string_view) { return true; });
    std::ostringstream log;
    ReceiverRoutes routes(options, store, log);
    EventHub hub(16, 16);
    const auto budget = MemoryBudget::create(1024);
    const ConnectionServices services{routes, hub, *budget};
    ServingLane lane(16, 16, services);
    const int base = nice_by_thread().at(gettid());

    const auto before_hub = nice_by_thread();
    hub.start();
    const auto with_hub = nice_by_thread();
    const int hub_thread = new_thread(before_hub, with_hub);
    lane.start();
    const int lane_thread = new_thread(with_hub, nice_by_thread());

    EXPECT_EQ(settled_nice(lane_thread, std::min(base + 10, 19)), std::min(base + 10, 19));
    EXPECT_EQ(nice_by_thread().at(hub_thread), base);
    EXPECT_EQ(nice_by_thread().at(gettid()), base);
    hub.stop();
    lane.stop();
}

}  // namespace
}  // namespace quillmere::receiver
