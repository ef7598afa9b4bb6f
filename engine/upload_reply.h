#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quillmere {

// The endpoint's JSON value as parsed (member order kept), or one made up with code 998/999.
using UploadReply = nlohmann::ordered_json;

// True only when the reply is an object whose `code` is the number 0 (0 or 0.0).
bool is_upload_success(const UploadReply& reply);
// The reply's `url` member as text (a value of another kind as render_reply shows it); empty
// when there is no such member.
std::string reply_url(const UploadReply& reply);
// The reply as a Python literal shows it: {'code': 999, 'msg': '...'}; texts quoted and
// escaped as Python's repr does, true/false/null as True/False/None.
std::string render_reply(const UploadReply& reply);

}  // namespace quillmere
