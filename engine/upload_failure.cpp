#include "engine/upload_failure.h"

namespace quillmere {

namespace {

std::string seconds(std::chrono::milliseconds span) {
    const auto ms = span.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

std::string of_body(const TransferOutcome& outcome) {
    return std::to_string(outcome.sent) + "/" + std::to_string(outcome.to_send) + "字节";
}

bool names_credentials(const std::string& route) {
    const CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, route.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return false;
    }
    char* user = nullptr;
    const bool has_user = curl_url_get(url.get(), CURLUPART_USER, &user, 0) == CURLUE_OK;
    curl_free(user);
    return has_user;
}

}  // namespace

bool proxy_unreachable(const TransferOutcome& outcome) {
    const bool nothing_moved =
        outcome.sent == 0 && outcome.received == 0 && outcome.connect_status == 0;
    return outcome.code == CURLE_COULDNT_RESOLVE_PROXY || outcome.code == CURLE_COULDNT_CONNECT ||
           (outcome.code == CURLE_OPERATION_TIMEDOUT && !outcome.out_of_time && nothing_moved);
}

std::string describe_failure(const TransferOutcome& outcome, const std::string& route,
                             std::chrono::milliseconds stall_limit,
                             std::chrono::milliseconds exchange_limit) {
    if (outcome.body_too_large) {
        return "reply larger than " + std::to_string(MAX_REPLY_BYTES >> 20) + " MiB";
    }
    if (outcome.out_of_time) {
        return "整个上传超过" + seconds(exchange_limit) + "秒，已放弃（已发送" + of_body(outcome) +
               "）";
    }
    switch (outcome.stall) {
        case Stall::sending:
            return "上传停滞：已发送" + of_body(outcome) + "后" + seconds(stall_limit) +
                   "秒没有进展";
        case Stall::waiting:
            return "已发送全部" + std::to_string(outcome.to_send) + "字节，服务器" +
                   seconds(stall_limit) + "秒没有回应";
        case Stall::receiving:
            return "接收回应停滞：已收到" + std::to_string(outcome.received) + "字节后" +
                   seconds(stall_limit) + "秒没有进展";
        case Stall::none:
            break;
    }
    if (!route.empty() && proxy_unreachable(outcome)) {
        return "无法连接代理服务器" + without_credentials(route) + "：" + outcome.error;
    }
    if (outcome.sent > 0 && outcome.sent < outcome.to_send) {
        return outcome.error + "（已发送" + of_body(outcome) + "）";
    }
    return outcome.error;
}

std::string describe_proxy_refusal(const std::string& route, long status) {
    const std::string proxy = without_credentials(route);
    const std::string code = "（" + std::to_string(status) + "）";
    if (names_credentials(route)) {
        return "代理服务器" + proxy + "不接受所给的用户名和密码" + code;
    }
    return "代理服务器" + proxy + "要求用户名和密码" + code + "，请在代理地址或系统设置中提供";
}

std::string describe_unfollowed_move(long status, const UploadAddress& to, MoveVerdict verdict) {
    const std::string why = verdict == MoveVerdict::unencrypted
                                ? "新地址不加密（https降为http），为免截图明文发送，未跟随"
                                : "新地址在另一主机或端口，为免截图发往别处，未跟随";
    return "上传地址已迁移到" + to.shown + "（" + std::to_string(status) + "），" + why;
}

std::string describe_too_many_moves(int most) {
    return "重定向超过" + std::to_string(most) + "次，未上传";
}

}  // namespace quillmere
