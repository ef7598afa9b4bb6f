#include "platform/portal_results.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace quillmere {

void check_bus(int code, const char* what) {
    if (code < 0) {
        throw ScreenCastError(std::string("屏幕共享门户通信失败（") + what + "）：" +
                              std::strerror(-code));
    }
}

namespace {

// Reads the variant at the cursor as a string or object path.
std::string read_string_variant(sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    check_bus(sd_bus_message_peek_type(m, &type, &contents), "读取结果");
    if (contents == nullptr ||
        (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0)) {
        check_bus(sd_bus_message_skip(m, "v"), "读取结果");
        return {};
    }
    const char* value = nullptr;
    check_bus(sd_bus_message_read(m, "v", contents, &value), "读取结果");
    return value != nullptr ? value : "";
}

// Reads a variant of signature "(ii)" when it has that signature; skips it otherwise.
std::optional<std::pair<int, int>> read_pair_variant(sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    check_bus(sd_bus_message_peek_type(m, &type, &contents), "读取结果");
    if (contents == nullptr || std::strcmp(contents, "(ii)") != 0) {
        check_bus(sd_bus_message_skip(m, "v"), "读取结果");
        return std::nullopt;
    }
    int first = 0;
    int second = 0;
    check_bus(sd_bus_message_read(m, "v", "(ii)", &first, &second), "读取结果");
    return std::pair{first, second};
}

// Calls visit(key) for each entry of the a{sv} at the cursor; visit reads or skips the value.
void for_each_entry(sd_bus_message* m, const std::function<void(const std::string&)>& visit) {
    check_bus(sd_bus_message_enter_container(m, 'a', "{sv}"), "读取结果");
    for (;;) {
        const int entered = sd_bus_message_enter_container(m, 'e', "sv");
        check_bus(entered, "读取结果");
        if (entered == 0) break;
        const char* key = nullptr;
        check_bus(sd_bus_message_read(m, "s", &key), "读取结果");
        visit(key != nullptr ? key : "");
        check_bus(sd_bus_message_exit_container(m), "读取结果");
    }
    check_bus(sd_bus_message_exit_container(m), "读取结果");
}

std::vector<PortalStream> read_streams(sd_bus_message* m) {
    std::vector<PortalStream> streams;
    check_bus(sd_bus_message_enter_container(m, 'v', "a(ua{sv})"), "读取屏幕列表");
    check_bus(sd_bus_message_enter_container(m, 'a', "(ua{sv})"), "读取屏幕列表");
    for (;;) {
        const int entered = sd_bus_message_enter_container(m, 'r', "ua{sv}");
        check_bus(entered, "读取屏幕列表");
        if (entered == 0) break;
        PortalStream stream;
        check_bus(sd_bus_message_read(m, "u", &stream.node_id), "读取屏幕列表");
        for_each_entry(m, [&](const std::string& key) {
            if (key == "position") {
                if (const auto pair = read_pair_variant(m)) {
                    stream.position = Point{pair->first, pair->second};
                }
            } else if (key == "size") {
                if (const auto pair = read_pair_variant(m)) {
                    stream.size = Size{pair->first, pair->second};
                }
            } else {
                check_bus(sd_bus_message_skip(m, "v"), "读取屏幕列表");
            }
        });
        check_bus(sd_bus_message_exit_container(m), "读取屏幕列表");
        streams.push_back(stream);
    }
    check_bus(sd_bus_message_exit_container(m), "读取屏幕列表");
    check_bus(sd_bus_message_exit_container(m), "读取屏幕列表");
    return streams;
}

}  // namespace

Results read_results(sd_bus_message* m) {
    Results results;
    for_each_entry(m, [&](const std::string& key) {
        if (key == "session_handle") {
            results.session_handle = read_string_variant(m);
        } else if (key == "restore_token") {
            results.restore_token = read_string_variant(m);
        } else if (key == "streams") {
            results.streams = read_streams(m);
        } else {
            check_bus(sd_bus_message_skip(m, "v"), "读取结果");
        }
    });
    return results;
}

}  // namespace quillmere
