#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace quillmere::testing {

// Sets (a value) or removes (none) an environment variable of this process.
inline void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable on Windows.
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// Sets or removes an environment variable for the life of this object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set_environment(name_, value);
    }
    ~ScopedEnv() { set_environment(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The C library's local time zone for the life of this object. zone is a TZ value that both
// POSIX and the Windows C runtime read alike: a name and an offset west of UTC ("CST-8").
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) : env_(std::in_place, "TZ", zone) { apply(); }
    ~ScopedTimeZone() {
        env_.reset();
        apply();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    static void apply() {
#ifdef _WIN32
        _tzset();
#else
        ::tzset();
#endif
    }

    std::optional<ScopedEnv> env_;
};

}  // namespace quillmere::testing
