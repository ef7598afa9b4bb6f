#include "engine/settle.h"

#include <cstring>

namespace quillmere {

namespace {

// FNV-1a over 8-byte words: fast, and any change of a row's bytes changes its print but for
// a chance of one in 2^64.
std::uint64_t row_print(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t print = 14695981039346656037ULL;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        print = (print ^ word) * 1099511628211ULL;
    }
    for (; i < count; ++i) {
        print = (print ^ bytes[i]) * 1099511628211ULL;
    }
    return print;
}

}  // namespace

bool RowPrints::update(const PictureRows& rows) {
    bool agrees = rows.size() == size_;
    if (!agrees) {
        size_ = rows.size();
        prints_.assign(static_cast<std::size_t>(size_.height), 0);
    }
    const std::size_t row_bytes = std::size_t{3} * static_cast<std::size_t>(size_.width);
    for (const PictureRows::Band& band : rows.bands()) {
        for (int y = 0; y < band.pixels.height(); ++y) {
            const std::uint64_t print = row_print(band.pixels.row(y), row_bytes);
            std::uint64_t& kept = prints_[static_cast<std::size_t>(band.top + y)];
            agrees = agrees && kept == print;
            kept = print;
        }
    }
    return agrees;
}

void RowPrints::clear() {
    size_ = Size{};
    prints_.clear();
}

void SettleGate::change_seen(Clock::time_point now) {
    if (!change_began_) {
        change_began_ = now;
    }
}

SettleGate::Step SettleGate::after_grab(bool agrees, Clock::time_point now,
                                        Clock::time_point deadline) {
    if (agrees) {
        reset();
        return Step::upload;
    }
    const Clock::time_point began = change_began_.value_or(now);
    if (now - began >= timing_.moving_upload_after &&
        (!moving_uploaded_ || now - *moving_uploaded_ >= timing_.moving_upload_every)) {
        moving_uploaded_ = now;
        return Step::upload;
    }
    // Once a moving picture has gone up, one grab a scan is enough to see it stop; grabbing
    // all the time would cost a video's every frame.
    if (moving_uploaded_) {
        return Step::wait;
    }
    return now + timing_.regrab <= deadline ? Step::grab_again : Step::wait;
}

void SettleGate::reset() {
    change_began_.reset();
    moving_uploaded_.reset();
}

}  // namespace quillmere
