#include "engine/upload_retry.h"

#include <utility>

namespace quillmere {

const std::vector<std::uint8_t>* UploadRetry::bytes_for(const Source& now,
                                                        const PictureRows& rows) {
    if (!stands_for(now, rows)) {
        clear();
        return nullptr;
    }
    source_ = now;
    return &bytes_;
}

bool UploadRetry::stands_for(const Source& now, const PictureRows& rows) const {
    if (!source_) {
        return false;
    }
    if (now == *source_) {
        return true;
    }
    Source same_pixels = now;
    same_pixels.capture = source_->capture;
    return same_pixels == *source_ && !picture_.empty() && rows.whole() &&
           rows.picture() == picture_;
}

const std::vector<std::uint8_t>& UploadRetry::keep(const Source& source,
                                                   std::vector<std::uint8_t> bytes,
                                                   const Picture* picture) {
    source_ = source;
    bytes_ = std::move(bytes);
    picture_ = picture ? *picture : Picture();
    return bytes_;
}

void UploadRetry::clear() {
    source_.reset();
    bytes_ = {};
    picture_ = Picture();
}

}  // namespace quillmere
