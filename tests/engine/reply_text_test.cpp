#include "engine/reply_text.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(DecodeReplyText, UsesTheNamedCharsetElseUtf8) {
    struct Case {
        const char* name;
        std::string body;
        const char* content_type;
        std::string text;
    };
    const Case cases[] = {
        {"utf-8 named", "中文 ok", "text/html; charset=UTF-8", "中文 ok"},
        {"nothing named", "中文 ok", "application/json", "中文 ok"},
        {"no content type", "中文", "", "中文"},
        {"latin-1", "caf\xE9 cr\xE8me", "text/plain; charset=ISO-8859-1", "café crème"},
        {"latin1 quoted, other parameters", "\xE9t\xE9", R"(text/html;q=1; CharSet="latin1")",
         "été"},
        {"latin-1 spelt with a dash", "\xE9", "text/plain; charset=latin-1", "é"},
        {"gbk", "\xD6\xD0\xCE\xC4", "text/html; charset=GBK", "中文"},
        {"gb2312", "\xB4\xED\xCE\xF3", "text/html; charset=gb2312", "错误"},
        {"windows-1252", "\x80", "text/plain; charset=windows-1252", "€"},
        {"bad gbk byte", "\xD6\xD0\xFF", "text/plain; charset=gbk", "中" + FFFD},
        {"gbk lead byte at the end", "\xD6\xD0\xD6", "text/plain; charset=gbk", "中" + FFFD},
        {"gbk lead byte before a space", "\x81 x", "text/plain; charset=gbk", FFFD + " x"},
        {"cp936", "\xD6\xD0", "text/plain; charset=cp936", "中"},
        {"windows-1251", "\xCF\xF0\xE8", "text/plain; charset=windows-1251", "При"},
        {"koi8-r", "\xF0\xD2\xC9", "text/plain; charset=koi8-r", "При"},
        {"iso-8859-5", "\xB5\xA5", "text/plain; charset=iso-8859-5", "ЕЅ"},
        {"big5", "\xA4\xA4", "text/plain; charset=big5", "中"},
        {"shift_jis", "\x93\xFA\x96\x7B", "text/plain; charset=shift_jis", "日本"},
        {"unknown charset reads utf-8", "中\xFF", "text/plain; charset=x-nonsense", "中" + FFFD},
        {"latin-1 body without a charset", "caf\xE9", "text/plain", "caf" + FFFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_reply_text(c.body, c.content_type), c.text);
    }
}

// GB18030's four-byte sequences; wine 8 has no code page 54936, so the Windows lane under wine
// leaves this one out (see docs/windows.md).
TEST(DecodeReplyText, Gb18030FourByteSequences) {
    EXPECT_EQ(decode_reply_text("\x81\x30\x81\x30", "text/plain; charset=gb18030"), "\xC2\x80");
    EXPECT_EQ(decode_reply_text("\x90\x30\x81\x30", "text/plain; charset=GB18030"),
              "\xF0\x90\x80\x80");
}

TEST(DecodeReplyText, EachIllFormedUtf8StretchBecomesOneReplacement) {
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"stray continuation bytes",
         "a\x80\xBF"
         "b",
         "a" + FFFD + FFFD + "b"},
        {"truncated three-byte sequence",
         "\xE4\xB8"
         "x",
         FFFD + "x"},
        {"truncated at the end", "ok\xF0\x9F\x98", "ok" + FFFD},
        {"overlong encoding", "\xC0\xAF", FFFD + FFFD},
        {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"invalid lead bytes", "\xFF\xFE", FFFD + FFFD},
        {"four-byte character kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_reply_text(c.body, "text/html"), c.text);
    }
}

TEST(CharsetOf, FindsTheParameterWhereverItStands) {
    EXPECT_EQ(charset_of("text/html; charset=UTF-8"), "utf-8");
    EXPECT_EQ(charset_of("text/html;charset=gbk;q=1"), "gbk");
    EXPECT_EQ(charset_of(R"(text/html; format=flowed; charset = "ISO-8859-1" )"), "iso-8859-1");
    EXPECT_EQ(charset_of("text/html"), "");
    EXPECT_EQ(charset_of("charset=utf-8"), "");
    EXPECT_EQ(charset_of("text/html; charsets=utf-8"), "");
}

TEST(FirstCharacters, CountsCodePointsNotBytes) {
    EXPECT_EQ(first_characters("中文ab", 3), "中文a");
    EXPECT_EQ(first_characters("中文ab", 0), "");
    EXPECT_EQ(first_characters("中文", 5), "中文");
    EXPECT_EQ(first_characters("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(first_characters("", 3), "");
}

TEST(VisibleText, ControlsThatCouldForgeALineOrDriveATerminalAreEscaped) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text kept", "普通 text, 全角：！ {\"a\": \"b\\n\"}",
         "普通 text, 全角：！ {\"a\": \"b\\n\"}"},
        {"a forged log line", "ok\n[2027-01-01 00:00:00] ✅自动上传成功 forged",
         "ok\\n[2027-01-01 00:00:00] ✅自动上传成功 forged"},
        {"carriage return and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"terminal escape", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 controls (NEL, CSI)", "a\u0085b\u009b", "a\\x85b\\x9b"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"bidi overrides", "\u202eevil\u2066x\u2069\u200f", "\\u202eevil\\u2066x\\u2069\\u200f"},
        {"other format characters kept", "a\u200db\u3000c", "a\u200db\u3000c"},
        {"four-byte characters kept", "😀", "😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_text(c.text), c.shown);
    }
}

TEST(ShortenForLog, CutsAfter300CharactersAndMarksTheCut) {
    const auto times = [](const std::string& unit, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += unit;
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "{'code': 1}", "{'code': 1}"},
        {"exactly 300", times("a", 300), times("a", 300)},
        {"301", times("a", 301), times("a", 300) + "…"},
        {"characters, not bytes", times("中", 300), times("中", 300)},
        {"cut between characters", times("中", 200) + times("😀", 200),
         times("中", 200) + times("😀", 100) + "…"},
        // The rule holds on the text as shown: 299 letters and the first escape of a line
        // break are 300 characters only when the escape counts as the two it shows.
        {"escapes count as shown", times("a", 299) + "\n", times("a", 299) + "\\…"},
        {"escapes within the limit", times("\t", 150), times("\\t", 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shorten_for_log(c.text), c.shown);
    }
}

}  // namespace
}  // namespace quillmere
