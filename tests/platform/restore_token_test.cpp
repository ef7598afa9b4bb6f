#include "platform/restore_token.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Sets or unsets an environment variable for the life of this object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(RestoreTokenTest, TheTokenIsKeptInTheUsersStateFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> state_home;
        std::optional<std::string> home;
        std::optional<std::filesystem::path> path;
    };
    const std::vector<Case> cases = {
        {"state folder set", "/s", "/h", "/s/quillmere/screencast-restore-token"},
        {"state folder unset", std::nullopt, "/h",
         "/h/.local/state/quillmere/screencast-restore-token"},
        {"state folder empty", "", "/h", "/h/.local/state/quillmere/screencast-restore-token"},
        {"relative state folder is ignored", "s", "/h",
         "/h/.local/state/quillmere/screencast-restore-token"},
        {"no home either", std::nullopt, std::nullopt, std::nullopt},
        {"relative home", std::nullopt, "h", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv state("XDG_STATE_HOME", c.state_home);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(restore_token_path(), c.path);
    }
}

TEST(RestoreTokenTest, ASavedTokenIsReadBackAndOnlyItsOwnerMayReadIt) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quillmere-token-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::filesystem::path path = dir / "deep" / "folder" / "token";

    EXPECT_EQ(read_restore_token(path), "");
    ASSERT_TRUE(write_restore_token(path, "first-token"));
    EXPECT_EQ(read_restore_token(path), "first-token");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A new token replaces the old one whole.
    ASSERT_TRUE(write_restore_token(path, "2nd"));
    EXPECT_EQ(read_restore_token(path), "2nd");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));

    // A folder that cannot be made is a failure to report, not to throw.
    const std::filesystem::path blocked = dir / "file";
    ASSERT_TRUE(write_restore_token(blocked, "x"));
    EXPECT_FALSE(write_restore_token(blocked / "below" / "token", "y"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmere
