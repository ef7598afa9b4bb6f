#include "engine/error_pages.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/local_time.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uintmax_t MB = 1'000'000;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class ErrorPagesTest : public ::testing::Test {
  protected:
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // What the stamp of a page saved at when looks like.
    static std::string stem(std::chrono::system_clock::time_point when) {
        return "api_error_" + format_local_time(when, "%Y%m%d_%H%M%S");
    }

    const testing::TempDir temp_{"quillmere_pages"};
    const fs::path folder_ = temp_.path();
    ErrorPageStore store_{folder_};
    const std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
};

TEST_F(ErrorPagesTest, PagesOfOneSecondGetASuffixAfterTheStem) {
    const std::string texts[] = {"<p>one</p>", "<p>two</p>", "<p>three</p>", ""};
    std::vector<fs::path> saved;
    for (const std::string& text : texts) saved.push_back(store_.save(text, now_));
    const std::string expected[] = {stem(now_) + ".html", stem(now_) + "_2.html",
                                    stem(now_) + "_3.html", stem(now_) + "_4.html"};
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(saved[i], folder_ / expected[i]);
        EXPECT_EQ(read_file(saved[i]), texts[i]);
    }
    EXPECT_EQ(names().size(), 4u);
}

TEST_F(ErrorPagesTest, AFileOfTheSameNameIsNeverReplaced) {
    // Left by an earlier run, or by someone else.
    write_file(folder_ / (stem(now_) + ".html"), "earlier");
    const fs::path saved = store_.save("later", now_);
    EXPECT_EQ(saved, folder_ / (stem(now_) + "_2.html"));
    EXPECT_EQ(read_file(folder_ / (stem(now_) + ".html")), "earlier");
    EXPECT_EQ(read_file(saved), "later");
}

TEST_F(ErrorPagesTest, TheSameTextAsTheNewestPageIsNotWrittenAgain) {
    const std::string page(3 * 65536 + 17, 'x');
    const fs::path first = store_.save(page, now_);
    EXPECT_EQ(store_.save(page, now_ + 1s), first);
    EXPECT_EQ(store_.save(page, now_ + 2s), first);
    EXPECT_EQ(names().size(), 1u);

    // A page of the same length but another last byte, then the first text again: each is
    // new against the page before it.
    const std::string other = page.substr(0, page.size() - 1) + "y";
    const fs::path second = store_.save(other, now_ + 3s);
    EXPECT_NE(second, first);
    const fs::path third = store_.save(page, now_ + 4s);
    EXPECT_NE(third, first);
    EXPECT_EQ(read_file(third), page);
    EXPECT_EQ(names().size(), 3u);

    // A newest page that the user removed is written again.
    fs::remove(third);
    const fs::path fourth = store_.save(page, now_ + 4s);
    EXPECT_TRUE(fs::exists(fourth));
    EXPECT_EQ(read_file(fourth), page);
}

TEST_F(ErrorPagesTest, KeepsTheFiftyNewestAndNothingButItsOwnPagesGoes) {
    // 60 older pages over two seconds, with suffixes ordered as numbers (_10 after _9).
    std::vector<std::string> older;
    for (int i = 0; i < 60; ++i) {
        const std::string second = i < 30 ? "20200101_000000" : "20200101_000001";
        const int place = i % 30 + 1;
        const std::string name = "api_error_" + second +
                                 (place == 1 ? std::string() : "_" + std::to_string(place)) +
                                 ".html";
        write_file(folder_ / name, "old " + std::to_string(i));
        older.push_back(name);
    }
    const std::vector<std::string> foreign = {
        "notes.txt",
        "api_error_.html",
        "api_error_20200101_000000.html.bak",
        "api_error_20200101_000000_01.html",
        "api_error_2020010_0000000.html",
        "api_error_20200101_000000-2.html",
        "api_error_20190101_000000x.html",
    };
    for (const std::string& name : foreign) write_file(folder_ / name, "keep");
    fs::create_directory(folder_ / "api_error_19990101_000000.html");
    std::set<std::string> expected(foreign.begin(), foreign.end());
    expected.insert("api_error_19990101_000000.html");
#ifndef _WIN32
    // Windows folders ignore case, and links need a privilege there.
    write_file(folder_ / "API_ERROR_20200101_000000.html", "keep");
    const fs::path outside = folder_ / "outside.html";
    write_file(outside, "keep");
    fs::create_symlink(outside, folder_ / "api_error_19990101_000001.html");
    expected.insert(
        {"API_ERROR_20200101_000000.html", "outside.html", "api_error_19990101_000001.html"});
#endif

    const fs::path saved = store_.save("newest", now_);

    expected.insert(saved.filename().string());
    // The 49 newest older pages: the last 49 in the order they were made.
    expected.insert(older.end() - 49, older.end());
    const std::vector<std::string> left = names();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), expected);
}

TEST_F(ErrorPagesTest, KeepsAtMostOneHundredMegabytesOfPages) {
    // Sparse files: their size counts, their blocks cost nothing.
    const std::string older[] = {"api_error_20200101_000000.html", "api_error_20200101_000001.html",
                                 "api_error_20200101_000002.html"};
    for (const std::string& name : older) {
        write_file(folder_ / name, "");
        fs::resize_file(folder_ / name, 40 * MB);
    }
    const std::string text(200, 'p');
    const fs::path saved = store_.save(text, now_);
    // 200 bytes + 2 x 40 MB fit; a third 40 MB page would not.
    const std::vector<std::string> left = names();
    EXPECT_EQ(left, (std::vector<std::string>{older[1], older[2], saved.filename().string()}));

    // A page that brings the total over the limit by one byte pushes the next oldest out.
    const fs::path big = store_.save(std::string(20 * MB - 200 + 1, 'b'), now_ + 1s);
    EXPECT_EQ(names(), (std::vector<std::string>{older[2], saved.filename().string(),
                                                 big.filename().string()}));
}

TEST_F(ErrorPagesTest, MakesAMissingFolderAndThrowsWhenItCannot) {
    const fs::path nested = folder_ / "a" / "b";
    ErrorPageStore store(nested);
    const fs::path saved = store.save("page", now_);
    EXPECT_EQ(saved.parent_path(), nested);
    EXPECT_EQ(read_file(saved), "page");

    write_file(folder_ / "plain", "x");
    ErrorPageStore below_a_file(folder_ / "plain" / "pages");
    EXPECT_THROW(below_a_file.save("page", now_), std::exception);
}

TEST_F(ErrorPagesTest, SavesFromSeveralThreadsAtOnceGetDistinctFiles) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                store_.save("thread " + std::to_string(t) + " page " + std::to_string(i), now_);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> contents;
    for (const std::string& name : names()) contents.insert(read_file(folder_ / name));
    EXPECT_EQ(names().size(), 40u);
    EXPECT_EQ(contents.size(), 40u);
}

}  // namespace
}  // namespace quillmere
