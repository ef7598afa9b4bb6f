// The real quillmere-receiver program, driven over HTTP with libcurl.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "receiver/webp_check.h"
#include "tests/receiver/receiver_http.h"
#include "tests/receiver/receiver_process.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto START_TIMEOUT = 15s;
constexpr auto STOP_TIMEOUT = 15s;

class ReceiverTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data", data_dir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        receiver_ = std::make_unique<ReceiverProcess>(args);
        const auto address = receiver_->wait_for_address(START_TIMEOUT);
        ASSERT_TRUE(address) << receiver_->output();
        base_ = *address;
    }

    void stop() {
        ASSERT_EQ(receiver_->stop(SIGINT, STOP_TIMEOUT), 0) << receiver_->output();
        receiver_.reset();
    }

    void TearDown() override {
        if (receiver_) {
            EXPECT_EQ(receiver_->stop(SIGINT, STOP_TIMEOUT), 0) << receiver_->output();
        }
    }

    fs::path data_dir() const { return temp_.path() / "shots"; }

    std::vector<std::string> stored_names() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(data_dir())) {
            if (item.is_regular_file()) {  // thumbnails have a folder of their own
                names.push_back(item.path().filename().string());
            }
        }
        return names;
    }

    // Uploads a picture that must be accepted; returns the stored name.
    std::string upload_ok(const std::string& webp) {
        const HttpReply reply = post_parts(base_ + "/upload", {{"data", "screen.webp", webp}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        const auto json = parse(reply);
        EXPECT_EQ(json.value("code", -1), 0) << reply.body;
        const std::string url = json.value("url", "");
        const std::string prefix = base_ + "/shots/";
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        return url.substr(std::min(url.size(), prefix.size()));
    }

    TempDir temp_;
    std::unique_ptr<ReceiverProcess> receiver_;
    std::string base_;
};

TEST_F(ReceiverTest, StoresAnUploadAndServesItBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string first = make_webp(64, 48, 1);
    const std::string second = make_webp(1270, 760, 2);

    const std::string first_name = upload_ok(first);
    const std::string second_name = upload_ok(second);

    EXPECT_THAT(first_name, ::testing::MatchesRegex(R"([0-9]{8}-[0-9]{6}-[0-9]{6}\.webp)"));
    EXPECT_NE(first_name, second_name);
    EXPECT_THAT(stored_names(), ::testing::UnorderedElementsAre(first_name, second_name));
    EXPECT_EQ(read_file(data_dir() / first_name), first);
    EXPECT_EQ(read_file(data_dir() / second_name), second);

    const HttpReply served = get(base_ + "/shots/" + second_name);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.content_type, "image/webp");
    EXPECT_EQ(served.body, second);

    EXPECT_TRUE(receiver_->wait_for_output("stored " + second_name + " (1270x760", 5s))
        << receiver_->output();
    EXPECT_THAT(receiver_->output(), HasSubstr("stored " + first_name + " (64x48"));
}

TEST_F(ReceiverTest, RefusesBadUploadsWithAReason) {
    ASSERT_NO_FATAL_FAILURE(start({"--max-bytes", "4096"}));
    const std::string webp = make_webp(16, 16, 3);
    const std::string over_limit = make_webp(48, 48, 4, true);  // a few KiB over the limit
    const std::string far_over_limit =
        make_webp(300, 300, 5, true);  // over the whole request limit
    ASSERT_GT(over_limit.size(), 4096u);
    ASSERT_LT(over_limit.size(), 4096u + 60000u);
    const std::string png_signature = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

    struct Case {
        const char* what;
        std::vector<Part> parts;
        long status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"wrong field", {{"file", "screen.webp", webp}}, 400, "wrong field"},
        {"extra field",
         {{"data", "screen.webp", webp}, {"note", "a.txt", "hi"}},
         400,
         "wrong field"},
        {"two pictures",
         {{"data", "a.webp", webp}, {"data", "b.webp", webp}},
         400,
         "more than one"},
        {"text", {{"data", "screen.webp", "hello"}}, 415, "not a WebP"},
        {"png", {{"data", "screen.webp", png_signature}}, 415, "not a WebP"},
        {"truncated webp", {{"data", "screen.webp", webp.substr(0, 20)}}, 415, "not a WebP"},
        {"empty part", {{"data", "screen.webp", ""}}, 415, "not a WebP"},
        {"picture over the limit", {{"data", "screen.webp", over_limit}}, 413, "too large"},
        {"request over the limit", {{"data", "screen.webp", far_over_limit}}, 413, "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = post_parts(base_ + "/upload", c.parts);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        const auto json = parse(reply);
        ASSERT_TRUE(json.is_object()) << reply.body;
        EXPECT_NE(json.value("code", 0), 0);
        EXPECT_THAT(json.value("msg", ""), HasSubstr(c.reason));
    }

    struct RawCase {
        const char* what;
        std::string body;
        std::string content_type;
        const char* reason;
    };
    const std::vector<RawCase> raw_cases = {
        {"form fields", "data=abc", "application/x-www-form-urlencoded", "not multipart"},
        {"raw picture", webp, "image/webp", "not multipart"},
        {"no part", "--b0undary--\r\n", "multipart/form-data; boundary=b0undary",
         "no \"data\" part"},
        {"empty body", "", "multipart/form-data; boundary=b0undary", "no \"data\" part"},
    };
    for (const auto& c : raw_cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = post_body(base_ + "/upload", c.body, c.content_type);
        EXPECT_EQ(reply.status, 400) << reply.body;
        const auto json = parse(reply);
        ASSERT_TRUE(json.is_object()) << reply.body;
        EXPECT_NE(json.value("code", 0), 0);
        EXPECT_THAT(json.value("msg", ""), HasSubstr(c.reason));
    }

    EXPECT_TRUE(stored_names().empty());
    EXPECT_TRUE(receiver_->wait_for_output("refused upload: the body is not multipart", 5s));
}

TEST_F(ReceiverTest, TokenGuardsUploads) {
    const std::string secret = "s3cr3t-Token";
    ASSERT_NO_FATAL_FAILURE(start({"--token", secret}));
    const std::string webp = make_webp(16, 16, 6);

    struct Case {
        const char* query;
        long status;
    };
    const std::vector<Case> cases = {
        {"", 401},
        {"?token=", 401},
        {"?token=s3cr3t-Toke", 401},
        {"?token=s3cr3t-Tokens", 401},
        {"?token=S3cr3t-Token", 401},
        {"?other=s3cr3t-Token", 401},
        {"?token=s3cr3t-Token", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpReply reply =
            post_parts(base_ + "/upload" + c.query, {{"data", "screen.webp", webp}});
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(parse(reply).value("code", -1) == 0, c.status == 200) << reply.body;
        EXPECT_THAT(reply.body, Not(HasSubstr(secret)));
    }
    EXPECT_EQ(stored_names().size(), 1u);
    // Each line is printed before the reply goes out, so the output is complete here.
    EXPECT_TRUE(receiver_->wait_for_output(" stored ", 5s));
    EXPECT_THAT(receiver_->output(), HasSubstr("refused upload: wrong token (401)"));
    EXPECT_THAT(receiver_->output(), HasSubstr("refused upload: missing token (401)"));
    // The printed upload address carries the token; no log line repeats it.
    const std::string& output = receiver_->output();
    EXPECT_THAT(output, HasSubstr("/upload?token=" + secret + "\n"));
    EXPECT_EQ(output.find(secret), output.rfind(secret));
}

TEST_F(ReceiverTest, ServesOnlyPicturesItStored) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string stored = upload_ok(make_webp(16, 16, 7));
    // Files the server did not make: beside the data folder, inside it, and one that has the
    // shape of a stored name but was put there behind the server's back.
    const std::string secret = "not for the audience";
    write_file(temp_.path() / "secret.webp", secret);
    write_file(data_dir() / "planted.webp", secret);
    const std::string lookalike = "20000101-000000-999999.webp";
    write_file(data_dir() / lookalike, secret);

    const std::vector<std::string> paths = {
        "/shots/../secret.webp",     "/shots/..%2fsecret.webp",
        "/shots/..%2Fsecret.webp",   "/shots/%2e%2e%2fsecret.webp",
        "/shots/%2e%2e/secret.webp", "/shots/..%5csecret.webp",
        "/shots/....//secret.webp",  "/shots/%2fetc%2fpasswd",
        "/shots/planted.webp",       "/shots/" + lookalike,
        "/shots/" + stored + "%00",  "/shots/" + stored + "/..%2f..%2fsecret.webp",
        "/shots/..%2f" + lookalike,  "/shots/",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const HttpReply reply = get(base_ + path);
        EXPECT_EQ(reply.status, 404) << reply.body;
        EXPECT_THAT(reply.body, Not(HasSubstr(secret)));
    }
    EXPECT_EQ(get(base_ + "/shots/" + stored).status, 200);
}

TEST_F(ReceiverTest, KeepsNumberingAcrossARestart) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string before_webp = make_webp(16, 16, 8);
    const std::string before = upload_ok(before_webp);
    ASSERT_NO_FATAL_FAILURE(stop());

    ASSERT_NO_FATAL_FAILURE(start());
    const std::string after = upload_ok(make_webp(16, 16, 9));
    EXPECT_NE(before, after);
    EXPECT_EQ(get(base_ + "/shots/" + before).body, before_webp);

    const auto listed = parse(get(base_ + "/shots.json"));
    ASSERT_TRUE(listed.contains("shots")) << listed.dump();
    ASSERT_EQ(listed["shots"].size(), 2u);
    EXPECT_EQ(listed["shots"][0]["name"], after);
    EXPECT_EQ(listed["shots"][1]["name"], before);
}

TEST_F(ReceiverTest, AudiencePageFollowsTheLatestPicture) {
    ASSERT_NO_FATAL_FAILURE(start());
    const HttpReply page = get(base_ + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.content_type, HasSubstr("text/html"));
    EXPECT_THAT(page.body, HasSubstr("audience.js"));
    EXPECT_THAT(get(base_ + "/audience.js").body, HasSubstr("shots.json"));

    EXPECT_EQ(parse(get(base_ + "/shots.json"))["shots"], nlohmann::json::array());
    const std::string first = upload_ok(make_webp(16, 16, 10));
    const std::string second = upload_ok(make_webp(16, 16, 11));
    const auto listed = parse(get(base_ + "/shots.json"));
    ASSERT_EQ(listed["shots"].size(), 2u);
    EXPECT_EQ(listed["shots"][0]["name"], second);
    EXPECT_EQ(listed["shots"][0]["url"], "/shots/" + second);
    EXPECT_EQ(listed["shots"][1]["name"], first);
}

// Pictures stored by a version that made no thumbnails get one when it is first asked for.
TEST_F(ReceiverTest, ServesThumbnailsAlsoOfPicturesFromAnEarlierRun) {
    const std::string earlier = "20260101-090000-000001.webp";
    fs::create_directories(data_dir());
    write_file(data_dir() / earlier, make_webp(1270, 760, 3, true));
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string uploaded = upload_ok(make_webp(1270, 760, 4, true));
    // Made soon after it was stored, without a request.
    const auto made = data_dir() / "thumbs" / uploaded;
    for (int tries = 0; tries < 100 && !fs::exists(made); ++tries) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(fs::exists(made));
    EXPECT_FALSE(fs::exists(data_dir() / "thumbs" / earlier));

    for (const auto& name : {earlier, uploaded}) {
        SCOPED_TRACE(name);
        const HttpReply thumb = get(base_ + "/thumbs/" + name);
        EXPECT_EQ(thumb.status, 200);
        EXPECT_EQ(thumb.content_type, "image/webp");
        EXPECT_THAT(thumb.headers, HasSubstr("immutable"));
        const auto info = receiver::check_webp(thumb.body, 1'000'000);
        ASSERT_TRUE(std::holds_alternative<receiver::WebpInfo>(info));
        EXPECT_EQ(std::get<receiver::WebpInfo>(info).width, 272);
        EXPECT_EQ(std::get<receiver::WebpInfo>(info).height, 162);
        EXPECT_LT(thumb.body.size() * 5, read_file(data_dir() / name).size());
        EXPECT_TRUE(fs::exists(data_dir() / "thumbs" / name)) << "kept for the next viewer";
    }
    EXPECT_EQ(get(base_ + "/thumbs/20260101-090000-000077.webp").status, 404);
    EXPECT_EQ(get(base_ + "/thumbs/..%2F" + earlier).status, 404);
}

TEST_F(ReceiverTest, GzipsThePageAndTheListForClientsThatAcceptIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    upload_ok(make_webp(64, 48, 5));
    for (const std::string path : {"/", "/audience.js", "/audience.css", "/shots.json"}) {
        SCOPED_TRACE(path);
        const HttpReply plain = get(base_ + path);
        const HttpReply gzipped = get(base_ + path, {"Accept-Encoding: gzip, br"});
        EXPECT_THAT(plain.headers, Not(HasSubstr("Content-Encoding")));
        EXPECT_THAT(gzipped.headers, HasSubstr("Content-Encoding: gzip\r\n"));
        EXPECT_THAT(gzipped.headers, HasSubstr("Vary: Accept-Encoding\r\n"));
        EXPECT_THAT(plain.headers, HasSubstr("Vary: Accept-Encoding\r\n"));
        EXPECT_TRUE(gzipped.body.starts_with("\x1f\x8b")) << "a gzip stream";
        EXPECT_LT(gzipped.body.size(), plain.body.size());
    }
    EXPECT_THAT(get(base_ + "/", {"Accept-Encoding: gzip;q=0"}).headers,
                Not(HasSubstr("Content-Encoding")));
}

TEST_F(ReceiverTest, SendsTheDeckInChunksWithWhatIsStoredNow) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string first = make_webp(320, 200, 6);
    upload_ok(first);
    const HttpReply one = get(base_ + "/deck.zip");
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.content_type, "application/zip");
    EXPECT_THAT(one.headers, HasSubstr("Transfer-Encoding: chunked\r\n"));
    EXPECT_THAT(one.body, HasSubstr(first));
    const std::string second = make_webp(320, 200, 7);
    upload_ok(second);
    const HttpReply two = get(base_ + "/deck.zip");
    EXPECT_LT(two.body.find(first), two.body.find(second)) << "oldest first";
    const HttpReply pdf = get(base_ + "/deck.pdf");
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.content_type, "application/pdf");
    EXPECT_TRUE(pdf.body.starts_with("%PDF-"));
    // Kept for the rest of the room, and made anew once the store has changed.
    const auto kept = data_dir() / "decks";
    ASSERT_TRUE(fs::is_directory(kept));
    ASSERT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
    EXPECT_EQ(read_file(fs::directory_iterator(kept)->path()), pdf.body);
    EXPECT_EQ(get(base_ + "/deck.pdf").body, pdf.body);
    upload_ok(make_webp(320, 200, 8));
    const HttpReply three = get(base_ + "/deck.pdf");
    EXPECT_NE(three.body, pdf.body);
    EXPECT_GT(three.body.size(), pdf.body.size());
    EXPECT_EQ(get(base_ + "/deck.zip?x=1").status, 200) << "a query changes nothing";
    EXPECT_EQ(post_body(base_ + "/deck.zip", "", "text/plain").status, 405);
}

TEST(ReceiverProgram, EndsCleanlyOnSignal) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        TempDir temp;
        ReceiverProcess receiver({"--listen", "127.0.0.1:0", "--data", temp.path().string()});
        ASSERT_TRUE(receiver.wait_for_address(START_TIMEOUT)) << receiver.output();
        EXPECT_EQ(receiver.stop(signal_number, STOP_TIMEOUT), 0) << receiver.output();
        EXPECT_THAT(receiver.output(), HasSubstr("stopped"));
    }
}

TEST(ReceiverProgram, RefusesAnAddressInUseAndBadOptions) {
    TempDir temp;
    ReceiverProcess first({"--listen", "127.0.0.1:0", "--data", temp.path().string()});
    const auto address = first.wait_for_address(START_TIMEOUT);
    ASSERT_TRUE(address) << first.output();
    const std::string port = address->substr(address->rfind(':') + 1);

    ReceiverProcess second({"--listen", "127.0.0.1:" + port, "--data", temp.path().string()});
    EXPECT_EQ(second.wait_for_exit(STOP_TIMEOUT), 1) << second.output();
    EXPECT_THAT(second.output(), HasSubstr("cannot listen on 127.0.0.1:" + port));

    ReceiverProcess confused({"--listen", "127.0.0.1", "--data", temp.path().string()});
    EXPECT_EQ(confused.wait_for_exit(STOP_TIMEOUT), 2) << confused.output();
    EXPECT_THAT(confused.output(), HasSubstr("usage:"));

    EXPECT_EQ(first.stop(SIGINT, STOP_TIMEOUT), 0);
}

}  // namespace
}  // namespace quillmere::testing
