#include "engine/manual_upload.h"

#include <optional>

#include "engine/change_detector.h"
#include "engine/reply_text.h"

namespace quillmere {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

void upload_now(AppState& state, Desktop& desktop, const UploadClient& uploader) {
    // This runs on the UI thread: an escaping error would end the program.
    try {
        const std::optional<Picture> picture = capture_screen(desktop, state);
        if (!picture) {
            state.log("手动上传失败：截图获取为空");
            return;
        }
        state.log("手动触发上传");
        const UploadReply reply = uploader.upload_webp(*picture);
        if (is_upload_success(reply)) {
            state.log("✅手动上传成功 " + shorten_for_log(reply_url(reply)));
            state.last_hash.set(average_hash(*picture));
        } else {
            state.log("⚠️手动上传结果：" + shorten_for_log(render_reply(reply)));
        }
    } catch (...) {
        state.log("⚠️手动上传结果：" + describe(std::current_exception()));
    }
}

}  // namespace quillmere
