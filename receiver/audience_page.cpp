#include "receiver/audience_page.h"

#include <chrono>

#include "engine/local_time.h"

namespace quillmere::receiver {

// The template's text, compiled in from page/audience_page.html.
std::string_view audience_page_template();

namespace {

// The places in the template that the newest picture fills.
constexpr std::string_view BODY_CLASS = "{{body-class}}";
constexpr std::string_view WHEN = "{{when}}";
constexpr std::string_view LATEST = "{{latest}}";
constexpr std::string_view COUNT = "{{count}}";

void fill(std::string& page, std::string_view place, std::string_view text) {
    const std::size_t at = page.find(place);
    if (at != std::string::npos) {
        page.replace(at, place.size(), text);
    }
}

std::string time_of_day(std::int64_t arrived_ms) {
    return format_local_time(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(arrived_ms)), "%H:%M:%S");
}

}  // namespace

std::string picture_alt(std::size_t number, std::int64_t arrived_ms) {
    return "第 " + std::to_string(number) + " 张画面，" + time_of_day(arrived_ms);
}

std::string render_audience_page(const std::optional<StoredShot>& newest, std::size_t count) {
    std::string page(audience_page_template());
    fill(page, COUNT, std::to_string(count));
    if (!newest) {
        fill(page, BODY_CLASS, "");
        fill(page, WHEN, "");
        fill(page, LATEST, "alt=\"\"");
        return page;
    }
    // Names and times are the store's own digits and dashes: nothing here needs escaping.
    fill(page, BODY_CLASS, "has-picture");
    fill(page, WHEN, time_of_day(newest->arrived_ms));
    fill(page, LATEST,
         "src=\"shots/" + newest->name + "\" alt=\"" + picture_alt(count, newest->arrived_ms) +
             "\" data-name=\"" + newest->name + "\" data-time=\"" +
             std::to_string(newest->arrived_ms) + "\" fetchpriority=\"high\"");
    return page;
}

}  // namespace quillmere::receiver
