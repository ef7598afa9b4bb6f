#include "tests/support/child_process.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::testing {
namespace {

using namespace std::chrono_literals;

const std::string kHelper = QUILLMERE_CHILD_HELPER;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(ChildProcess, ArgumentsArriveUnchangedAndTheExitCodeComesBack) {
    // Spaces, quotes and backslashes are what command lines get wrong on Windows.
    const std::vector<std::string> words = {
        "plain",   "with space", "quote\"inside", "back\\slash", "ends in backslash\\",
        "two\\\\", "\\\"",       "tab\there",     "%PATH%",
    };
    std::vector<std::string> args = {"3"};
    args.insert(args.end(), words.begin(), words.end());
    ChildProcess child(kHelper, args, ChildProcess::Streams::apart);
    EXPECT_EQ(child.wait_for_exit(30s), 3);
    EXPECT_EQ(lines_of(child.output()), words);
    EXPECT_EQ(lines_of(child.errors()), std::vector<std::string>{"to stderr"});
}

TEST(ChildProcess, StreamsTogetherShareOneText) {
    ChildProcess child(kHelper, {"0", "first"});
    EXPECT_EQ(child.wait_for_exit(30s), 0);
    EXPECT_EQ(lines_of(child.output()), (std::vector<std::string>{"first", "to stderr"}));
    EXPECT_EQ(child.errors(), "");
}

TEST(ChildProcess, WaitingForOutputEndsWithTheOutput) {
    ChildProcess child(kHelper, {"0", "hello"});
    EXPECT_TRUE(child.wait_for_output("hello", 30s));
    // The program has ended and its output with it: no reason to wait out the time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.wait_for_output("never printed", 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ChildProcess, AProgramThatRunsOnIsEndedByKill) {
    ChildProcess child(kHelper, {"wait"});
    // Running before the kill: this is about ending a running program, not one still starting.
    ASSERT_TRUE(child.wait_for_output("to stderr", 30s));
    EXPECT_EQ(child.wait_for_exit(200ms), std::nullopt);
    child.kill();
    EXPECT_EQ(child.wait_for_exit(30s), 137);
}

TEST(ChildProcess, AMissingProgramIsAnError) {
    EXPECT_THROW(ChildProcess(kHelper + ".missing", {}), std::runtime_error);
}

}  // namespace
}  // namespace quillmere::testing
