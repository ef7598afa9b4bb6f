#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/decode.h>

#include "engine/change_detector.h"
#include "engine/resample.h"
#include "engine/upload_client.h"
#include "shell/qimage_conversion.h"
#include "tests/support/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

struct ToolRun {
    std::optional<int> exit_code;  // none when it had to be killed
    std::string out;
    std::string err;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A Windows program's text streams end their lines with CR LF, as console programs there do.
std::string with_newlines(std::string text) {
#ifdef _WIN32
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
#endif
    return text;
}

// Runs quillmere-tool to its end (killed after the time-out); in folder when one is given.
ToolRun run_tool(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 60s,
                 const std::filesystem::path& folder = {}) {
    testing::ChildProcess tool(QUILLMERE_TOOL_PATH, args, testing::ChildProcess::Streams::apart,
                               folder);
    ToolRun run;
    run.exit_code = tool.wait_for_exit(timeout);
    if (!run.exit_code) {
        tool.kill();
        tool.wait_for_exit(timeout);
    }
    run.out = with_newlines(tool.output());
    run.err = with_newlines(tool.errors());
    return run;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

AverageHash engine_hash(const std::string& file) {
    return average_hash(load_picture(QString::fromStdString(file)));
}

TEST(ToolHash, PrintsTheEngineHashOfEachFile) {
    const std::vector<std::vector<std::string>> selections = {
        {"slide_text.png"},
        {"photo_like.png", "gradient.png", "uniform.png"},
    };
    for (const auto& names : selections) {
        SCOPED_TRACE(names.front());
        std::vector<std::string> files;
        std::vector<std::string> expected;
        for (const auto& name : names) {
            files.push_back(testing::fixture_path(name));
            expected.push_back(hash_to_hex(engine_hash(files.back())) + " " + files.back());
        }
        std::vector<std::string> args{"hash"};
        args.insert(args.end(), files.begin(), files.end());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(lines_of(run.out), expected);  // no distance line unless two files
        EXPECT_EQ(run.err, "");
    }
}

TEST(ToolHash, TwoFilesAlsoGiveTheirDistance) {
    const std::string a = testing::fixture_path("slide_text.png");
    const std::string b = testing::fixture_path("wide_strip.png");
    const ToolRun run = run_tool({"hash", a, b});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u);
    const int distance = hash_distance(engine_hash(a), engine_hash(b));
    EXPECT_GT(distance, 0);
    EXPECT_EQ(lines[2], "distance: " + std::to_string(distance));

    const ToolRun same = run_tool({"hash", a, a});
    EXPECT_EQ(lines_of(same.out).back(), "distance: 0");
}

TEST(ToolHash, AFileThatIsNoPictureFailsTheRunButNotTheOthers) {
    const std::string good = testing::fixture_path("uniform.png");
    const std::string missing = testing::fixture_path("no_such_picture.png");
    const std::string not_a_picture = testing::fixture_path("expected_hashes.txt");
    const ToolRun run = run_tool({"hash", missing, good, not_a_picture});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(lines_of(run.out), std::vector<std::string>{std::string(64, '0') + " " + good});
    EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(not_a_picture), std::string::npos) << run.err;
}

TEST(ToolUsage, WrongCommandLinesExitWithTwoAndTheUsage) {
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {"frobnicate"},
        {"hash"},
        {"upload", "http://127.0.0.1:1/"},
        {"upload", "http://127.0.0.1:1/", "a.png", "b.png"},
        {"upload", "http://127.0.0.1:1/", "a.png", "--quality"},
        {"upload", "http://127.0.0.1:1/", "a.png", "--quality", "59.9"},
        {"upload", "http://127.0.0.1:1/", "a.png", "--quality=98"},
        {"upload", "http://127.0.0.1:1/", "a.png", "--quality", "80x"},
        {"upload", "http://127.0.0.1:1/", "a.png", "--colour", "red"},
    };
    for (const auto& command_line : command_lines) {
        SCOPED_TRACE(command_line.empty() ? "(nothing)" : command_line.back());
        const ToolRun run = run_tool(command_line);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("Usage: quillmere-tool"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The manual page is made from --help, which finds its sections by these headings.
TEST(ToolUsage, HelpAndVersionGoToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const ToolRun run = run_tool({flag});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(
            run.out.starts_with("Usage: quillmere-tool hash FILE...\n"
                                "  or:  quillmere-tool upload URL FILE [--quality Q]\n"))
            << run.out;
        for (const char* part : {"\nOptions:\n", "\n  --quality Q ", "\n  --version ",
                                 "\nExamples:\n  $ quillmere-tool hash "}) {
            EXPECT_NE(run.out.find(part), std::string::npos) << part;
        }
    }
    const ToolRun version = run_tool({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "quillmere-tool " QUILLMERE_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

class ToolUpload : public ::testing::Test {
  protected:
    testing::HttpTestServer server_;
    const std::string picture_ = testing::fixture_path("photo_like.png");
};

TEST_F(ToolUpload, PostsThePictureAndPrintsTheLogAndTheReply) {
    testing::ServerReply reply;
    reply.body = R"({"code": 0, "url": "http://127.0.0.1/s/9.webp"})";
    server_.set_reply(reply);
    const ToolRun run = run_tool({"upload", server_.url(), picture_, "--quality", "61.9"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE(
        lines[0].ends_with("] 接口原始返回：{\"code\": 0, \"url\": \"http://127.0.0.1/s/9.webp\"}"))
        << lines[0];
    EXPECT_EQ(lines[0].front(), '[');
    EXPECT_EQ(lines[1], "{'code': 0, 'url': 'http://127.0.0.1/s/9.webp'}");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].parts.size(), 1u);
    const auto& part = requests[0].parts[0];
    EXPECT_EQ(part.name, "data");
    EXPECT_EQ(part.filename, "screen.webp");
    EXPECT_EQ(part.content_type, "image/webp");
    // The same bytes the engine makes of the file at the effective quality, 61.
    const auto expected =
        encode_webp(resize_lanczos(load_picture(QString::fromStdString(picture_)), 1270, 760), 61);
    EXPECT_TRUE(part.content == std::string(expected.begin(), expected.end()));
}

TEST_F(ToolUpload, AnyOtherReplyFailsTheRun) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string last_line;
    };
    const Case cases[] = {
        {"failure code", 200, R"({"code": 5, "msg": "full"})", "{'code': 5, 'msg': 'full'}"},
        {"code as text", 200, R"({"code": "0"})", "{'code': '0'}"},
        {"an array", 200, "[0]", "[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ServerReply reply;
        reply.status = c.status;
        reply.body = c.body;
        server_.set_reply(reply);
        const ToolRun run = run_tool({"upload", server_.url(), picture_});
        EXPECT_EQ(run.exit_code, 1);
        const auto lines = lines_of(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last_line);
    }
}

TEST_F(ToolUpload, TheServersTextReachesTheTerminalEscaped) {
    testing::ServerReply reply;
    reply.body = "\x1b]0;owned\x07\x1b[2J\r\n[2027-01-01 00:00:00] ✅自动上传成功 forged";
    reply.content_type = "text/html";
    server_.set_reply(reply);
    const testing::TempDir pages("quillmere_tool_escape");
    const ToolRun run = run_tool({"upload", server_.url(), picture_}, 60s, pages.path());
    EXPECT_EQ(run.exit_code, 1);
    const std::string shown =
        "\\x1b]0;owned\\x07\\x1b[2J\\r\\n[2027-01-01 00:00:00] ✅自动上传成功 forged";
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(lines[0].ends_with("] 接口原始返回：" + shown)) << lines[0];
    EXPECT_EQ(lines[2], "{'code': 998, 'msg': '非JSON返回：" + shown + "'}");
    EXPECT_EQ(run.out.find_first_of("\x1b\x07\r"), std::string::npos);
}

TEST_F(ToolUpload, AnUnreachableEndpointPrintsThe999Reply) {
    const std::string address =
        "http://127.0.0.1:" + std::to_string(testing::unused_local_port()) + "/upload";
    const ToolRun run = run_tool({"upload", address, picture_});
    EXPECT_EQ(run.exit_code, 1);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("{'code': 999, 'msg': ")) << lines[0];
    EXPECT_NE(lines[0].find("网络异常:"), std::string::npos) << lines[0];
}

// The names of the error pages in a folder.
std::vector<std::string> error_pages_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("api_error_")) names.push_back(name);
    }
    return names;
}

TEST_F(ToolUpload, ErrorPagesGoToTheCurrentFolderAndStayBounded) {
    const testing::TempDir temp("quillmere_tool_pages");
    const std::filesystem::path& folder = temp.path();
    const std::filesystem::path tool_folder =
        std::filesystem::path(QUILLMERE_TOOL_PATH).parent_path();
    const std::size_t beside_tool = error_pages_in(tool_folder).size();
    // Pages of an earlier day, more than the folder keeps.
    for (int i = 0; i < 55; ++i) {
        const std::string second = (i < 10 ? "0" : "") + std::to_string(i);
        std::ofstream(folder / ("api_error_20200101_0000" + second + ".html")) << "old";
    }

    testing::ServerReply reply;
    reply.status = 502;
    reply.body = "<html>bad gateway</html>";
    reply.content_type = "text/html";
    server_.set_reply(reply);
    std::vector<std::string> saved_lines;
    for (int run_number = 0; run_number < 3; ++run_number) {
        const ToolRun run = run_tool({"upload", server_.url(), picture_}, 60s, folder);
        EXPECT_EQ(run.exit_code, 1);
        const auto lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out << run.err;
        const std::size_t message = lines[1].find("] ") + 2;
        saved_lines.push_back(lines[1].substr(message));
    }
    // One page for the three runs, named in each run's log by its name in the current folder.
    const std::string prefix = "保存错误页面：";
    ASSERT_TRUE(saved_lines[0].starts_with(prefix)) << saved_lines[0];
    const std::string name = saved_lines[0].substr(prefix.size());
    EXPECT_EQ(saved_lines[1], saved_lines[0]);
    EXPECT_EQ(saved_lines[2], saved_lines[0]);
    EXPECT_EQ(read_file(folder / name), "<html>bad gateway</html>");
    const std::vector<std::string> pages = error_pages_in(folder);
    EXPECT_EQ(pages.size(), 50u);
    EXPECT_NE(std::find(pages.begin(), pages.end(), name), pages.end());
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "api_error_20200101_000000.html"), 0);
    EXPECT_EQ(error_pages_in(tool_folder).size(), beside_tool);
}

TEST_F(ToolUpload, AMissingPictureFailsBeforeAnyRequest) {
    const ToolRun run = run_tool({"upload", server_.url(), testing::fixture_path("absent.png")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("absent.png"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace quillmere
