#include "engine/upload_reply.h"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/reply_json.h"

namespace quillmere {
namespace {

UploadReply json(const std::string& text) {
    std::optional<UploadReply> reply = parse_reply(text);
    EXPECT_TRUE(reply.has_value()) << text;
    return std::move(reply).value_or(UploadReply());
}

TEST(RenderReply, ShowsValuesAsAPythonLiteral) {
    struct Case {
        const char* json;
        const char* rendered;
    };
    const Case cases[] = {
        {R"({"code": 999, "msg": "网络异常:refused"})", "{'code': 999, 'msg': '网络异常:refused'}"},
        {R"({"z": 1, "a": 2, "code": 0})", "{'z': 1, 'a': 2, 'code': 0}"},
        {R"({"a": {"b": [1, 2.5, "x"]}, "c": [], "d": {}})",
         "{'a': {'b': [1, 2.5, 'x']}, 'c': [], 'd': {}}"},
        {R"({"t": true, "f": false, "n": null})", "{'t': True, 'f': False, 'n': None}"},
        {R"(["it's", "a\"b'c", "say \"hi\""])", R"(["it's", 'a"b\'c', 'say "hi"'])"},
        {R"(["a\\b\n\t\r\u0001\u007f\u0080"])", R"(['a\\b\n\t\r\x01\x7f\x80'])"},
        {R"(["中文✅é", "\u00a0", "\u2028", "\ufeff", "\ue000", "\udb80\udc00", "\u3000"])",
         R"(['中文✅é', '\xa0', '\u2028', '\ufeff', '\ue000', '\U000f0000', '\u3000'])"},
        {"[0, -5, 18446744073709551615, 0.0, 2.5, 1e16, 1e15, 1e-5, 0.0001, -0.0, 1.5e300, "
         "0.1, 100.0, 123456789012345678.0, 1E2]",
         "[0, -5, 18446744073709551615, 0.0, 2.5, 1e+16, 1000000000000000.0, 1e-05, 0.0001, "
         "-0.0, 1.5e+300, 0.1, 100.0, 1.2345678901234568e+17, 100.0]"},
        {R"({"k'ey": "v"})", R"({"k'ey": 'v'})"},
        {R"("x")", "'x'"},
        {"42", "42"},
        {"[]", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(render_reply(json(c.json)), c.rendered);
    }
}

TEST(ParseReply, ReadsWhatLenientJsonReadersAccept) {
    struct Case {
        const char* json;
        const char* rendered;
    };
    const Case cases[] = {
        {R"({"code":1e400})", "{'code': inf}"},
        {"[-1e400, 1E+999, 0.0000001e400, 1e-400, -1e-400, 0.1e310, 0.000001e-320, 2e308, 1e-320]",
         "[-inf, inf, inf, 0.0, -0.0, inf, 0.0, inf, 1e-320]"},
        {"[NaN, Infinity, -Infinity]", "[nan, inf, -inf]"},
        {R"(["\ud800"])", "['�']"},
        {R"(["\udc00x", "\ud800A", "\ud800\u0041", "\ud800\ud800\udc00", "\ud83d\ude00"])",
         "['�x', '�A', '�A', '�𐀀', '😀']"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"[-123456789012345678901234567890, 18446744073709551616, -9223372036854775809, "
         "18446744073709551615, -9223372036854775808, -0]",
         "[-123456789012345678901234567890, 18446744073709551616, -9223372036854775809, "
         "18446744073709551615, -9223372036854775808, 0]"},
        {R"({"a": 1, "b": 2, "a": 3})", "{'a': 3, 'b': 2}"},
        {"\xEF\xBB\xBF {\"code\": 0} \r\n\t", "{'code': 0}"},
        {R"({"s": "\"\\\/\b\f\n\r\t\u0000"})", R"({'s': '"\\/\x08\x0c\n\r\t\x00'})"},
        {R"({ "k" : [ ] , "o" : { } })", "{'k': [], 'o': {}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(render_reply(json(c.json)), c.rendered);
    }
}

TEST(ParseReply, RefusesWhatIsNotOneJsonValue) {
    const char* const cases[] = {
        "",      " ",         "nan",       "-NaN",        "infinity", "+1",    "01",
        "1.",    ".5",        "1e",        "1e+",         "-",        "[1,]",  "{\"a\":1,}",
        "'x'",   R"("\x")",   R"("\u12")", R"("\u12G4")", "\"a\tb\"", "\"abc", "[1",
        "[1 2]", "{\"a\" 1}", "{1: 2}",    "{} x",        "truex",    "tru",   "Infinit",
        "[]]",   "{\"a\":}",  "\xEF\xBB",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_reply(text).has_value());
    }
}

TEST(ParseReply, WideObjectsKeepEveryKeyInOrder) {
    const int keys = 300000;
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    }
    text += "\"k0\": -1}";
    const UploadReply reply = json(text);
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(reply.begin().key(), "k0");
    EXPECT_EQ(reply["k0"], -1);
    EXPECT_EQ(std::prev(reply.end()).key(), "k" + std::to_string(keys - 1));
    EXPECT_EQ(reply["k123456"], 123456);
}

TEST(RenderReply, MadeUpRepliesKeepCodeBeforeMsg) {
    UploadReply reply;
    reply["code"] = 998;
    reply["msg"] = "非JSON返回：<html>";
    EXPECT_EQ(render_reply(reply), "{'code': 998, 'msg': '非JSON返回：<html>'}");
}

TEST(RenderReply, DeepNestingIsCutShortInsteadOfRecursingWithoutEnd) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string rendered = render_reply(json(deep));
    EXPECT_NE(rendered.find("[...]"), std::string::npos);
    EXPECT_LT(rendered.size(), 1000u);
}

TEST(IsUploadSuccess, OnlyTheNumberZeroInAnObject) {
    struct Case {
        const char* json;
        bool success;
    };
    const Case cases[] = {
        {R"({"code": 0})", true},
        {R"({"code": 0.0, "url": "u"})", true},
        {R"({"code": -0.0})", true},
        {R"({"code": 1})", false},
        {R"({"code": -1})", false},
        {R"({"code": 0.5})", false},
        {R"({"code": true})", false},
        {R"({"code": false})", false},
        {R"({"code": NaN})", false},
        {R"({"code": 1e400})", false},
        {R"({"code": 100000000000000000000})", false},
        {R"({"code": "0"})", false},
        {R"({"code": null})", false},
        {R"({"url": "u"})", false},
        {R"({})", false},
        {R"([0])", false},
        {R"([{"code": 0}])", false},
        {"0", false},
        {R"("code")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(is_upload_success(json(c.json)), c.success);
    }
}

TEST(ReplyUrl, TheUrlMemberAsText) {
    struct Case {
        const char* json;
        const char* url;
    };
    const Case cases[] = {
        {R"({"code": 0, "url": "http://h/a b.webp"})", "http://h/a b.webp"},
        {R"({"url": ""})", ""},
        {R"({"url": 12})", "12"},
        {R"({"url": 1.5})", "1.5"},
        {R"({"url": 123456789012345678901234567890})", "123456789012345678901234567890"},
        {R"({"url": null})", "None"},
        {R"({"url": true})", "True"},
        {R"({"url": {"a": "b"}})", "{'a': 'b'}"},
        {R"({"code": 0})", ""},
        {R"(["url"])", ""},
        {R"("http://h/")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(reply_url(json(c.json)), c.url);
    }
}

}  // namespace
}  // namespace quillmere
