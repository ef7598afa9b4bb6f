#pragma once

#include <exception>
#include <string>

#include "engine/app_state.h"
#include "engine/screen_capture.h"
#include "engine/upload_client.h"

namespace quillmere {

// An error's description for a log line: its what(), or "未知错误" for anything else.
std::string describe(const std::exception_ptr& error);

// Captures the area at once and uploads it, logging every outcome; a success makes the
// picture the baseline. Runs no change test and never throws.
void upload_now(AppState& state, Desktop& desktop, const UploadClient& uploader);

}  // namespace quillmere
