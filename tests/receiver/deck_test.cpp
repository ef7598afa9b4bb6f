#include "receiver/deck.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/picture.h"
#include "engine/webp_encoder.h"
#include "receiver/finished_decks.h"
#include "tests/support/temp_dir.h"

namespace quillmere::receiver {
namespace {

using ::testing::ElementsAre;

constexpr std::uint64_t MAX_PIXELS = 16'000'000;
// 2027-01-01 14:03:27 UTC, and one picture a minute after it.
constexpr std::int64_t FIRST_MS = 1798812207000;
constexpr std::int64_t MINUTE_MS = 60'000;

std::string slide_webp(std::uint8_t shade) {
    Picture picture(1270, 760);
    for (int y = 0; y < 760; ++y) {
        for (int x = 0; x < 1270; ++x) {
            std::uint8_t* p = picture.row(y) + x * 3;
            p[0] = shade;
            p[1] = static_cast<std::uint8_t>(x / 5);
            p[2] = static_cast<std::uint8_t>(y / 3);
        }
    }
    const auto bytes = encode_webp(picture, 80);
    return std::string(bytes.begin(), bytes.end());
}

// A store's pictures by name; names missing from `bytes` stand for pictures removed since.
struct FakeDeck {
    std::vector<StoredShot> shots;
    std::map<std::string, std::string> bytes;

    void add(const std::string& name, std::optional<std::string> picture) {
        shots.push_back({name, FIRST_MS + MINUTE_MS * static_cast<std::int64_t>(shots.size())});
        if (picture) {
            bytes[name] = *picture;
        }
    }

    DeckContents contents() const {
        return {shots,
                [this](const std::string& name) -> std::optional<std::string> {
                    const auto found = bytes.find(name);
                    return found == bytes.end() ? std::nullopt : std::optional(found->second);
                },
                MAX_PIXELS};
    }
};

std::vector<std::string> pieces_of(PieceSource& source) {
    std::vector<std::string> pieces;
    while (auto piece = source.next()) {
        pieces.push_back(std::move(*piece));
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const auto& piece : pieces) {
        all += piece;
    }
    return all;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(le32(bytes.substr(at, 2) + std::string(2, '\0'), 0));
}

struct ZipEntry {
    std::string name;
    std::string data;
};

// Reads the archive the way an unzipper does: from the central directory that the end record
// points to, to each local header.
std::vector<ZipEntry> read_zip(const std::string& zip) {
    std::vector<ZipEntry> entries;
    EXPECT_GE(zip.size(), 22u);
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(le32(zip, end), 0x06054b50u);
    const std::uint16_t count = le16(zip, end + 10);
    std::size_t at = le32(zip, end + 16);
    EXPECT_EQ(at + le32(zip, end + 12), end) << "the directory ends where the end record starts";
    for (std::uint16_t i = 0; i < count; ++i) {
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        const std::uint32_t crc = le32(zip, at + 16);
        const std::uint32_t size = le32(zip, at + 24);
        const std::uint16_t name_size = le16(zip, at + 28);
        const std::size_t local = le32(zip, at + 42);
        const std::string name = zip.substr(at + 46, name_size);
        EXPECT_EQ(le32(zip, local), 0x04034b50u);
        EXPECT_EQ(zip.substr(local + 30, le16(zip, local + 26)), name);
        EXPECT_EQ(le32(zip, local + 14), crc) << "the local header holds the CRC too";
        const std::string data = zip.substr(local + 30 + name_size, size);
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()), crc) << name;
        entries.push_back({name, data});
        at += 46 + name_size;
    }
    return entries;
}

class DeckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(DeckTest, ZipHoldsThePicturesInOrderNamedByNumberAndTime) {
    FakeDeck deck;
    deck.add("a.webp", slide_webp(10));
    deck.add("b.webp", std::nullopt);
    deck.add("c.webp", slide_webp(200));
    const auto pieces = pieces_of(*deck_zip(deck.contents()));
    const auto entries = read_zip(joined(pieces));
    ASSERT_EQ(entries.size(), 2u) << "a picture gone since is left out";
    EXPECT_EQ(entries[0].name, "001_2027-01-01_14-03-27.webp");
    EXPECT_EQ(entries[1].name, "003_2027-01-01_14-05-27.webp") << "numbers keep their place";
    EXPECT_EQ(entries[0].data, deck.bytes["a.webp"]);
    EXPECT_EQ(entries[1].data, deck.bytes["c.webp"]);
    // Made one picture at a time: no piece holds more than one picture.
    for (const auto& piece : pieces) {
        EXPECT_LT(piece.size(), deck.bytes["c.webp"].size() + deck.bytes["a.webp"].size());
    }
}

// Each ZIP being sent holds a picture: a room downloading at once is told to come back once
// enough are on their way, and a ZIP that ends makes room again.
TEST_F(DeckTest, OnlySoManyZipsAreSentAtOnce) {
    FakeDeck deck;
    deck.add("a.webp", slide_webp(10));
    std::vector<std::shared_ptr<PieceSource>> sending;
    for (int i = 0; i < 1000; ++i) {
        auto zip = deck_zip(deck.contents());
        if (!zip) {
            break;
        }
        sending.push_back(std::move(zip));
    }
    ASSERT_GT(sending.size(), 1u);
    ASSERT_LT(sending.size(), 1000u) << "no bound";
    EXPECT_FALSE(deck_zip(deck.contents()));
    sending.pop_back();
    EXPECT_TRUE(deck_zip(deck.contents()));
}

TEST_F(DeckTest, ZipOfAnEmptyStoreIsAnEmptyArchive) {
    FakeDeck deck;
    const auto zip = joined(pieces_of(*deck_zip(deck.contents())));
    EXPECT_EQ(zip.size(), 22u);
    EXPECT_TRUE(read_zip(zip).empty());
}

TEST_F(DeckTest, ZipNumbersAsWideAsTheCount) {
    FakeDeck deck;
    for (int i = 0; i < 1000; ++i) {
        deck.add("p" + std::to_string(i),
                 i == 0 || i == 999 ? std::optional<std::string>("x") : std::nullopt);
    }
    const auto entries = read_zip(joined(pieces_of(*deck_zip(deck.contents()))));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_THAT(entries[0].name, ::testing::StartsWith("0001_"));
    EXPECT_THAT(entries[1].name, ::testing::StartsWith("1000_"));
}

// The outline's titles, which cairo writes as UTF-16 hexadecimal strings, back in UTF-8.
std::vector<std::string> outline_titles(const std::string& pdf) {
    std::vector<std::string> titles;
    const std::regex title("/Title <FEFF([0-9A-F]*)>");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), title), end; it != end; ++it) {
        const std::string hex = (*it)[1];
        std::string text;
        for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
            const auto unit = static_cast<unsigned>(std::stoi(hex.substr(i, 4), nullptr, 16));
            if (unit < 0x80) {
                text += static_cast<char>(unit);
            } else if (unit < 0x800) {
                text += static_cast<char>(0xc0 | (unit >> 6));
                text += static_cast<char>(0x80 | (unit & 0x3f));
            } else {
                text += static_cast<char>(0xe0 | (unit >> 12));
                text += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
                text += static_cast<char>(0x80 | (unit & 0x3f));
            }
        }
        titles.push_back(text);
    }
    return titles;
}

std::size_t page_count(const std::string& pdf) {
    const std::regex page("/Type /Page\\b(?!s)");
    return std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page),
                         std::sregex_iterator());
}

TEST_F(DeckTest, PdfHasAPageForEachPictureNamedInTheOutline) {
    FakeDeck deck;
    deck.add("a.webp", slide_webp(10));
    deck.add("broken.webp", std::string("RIFF not a picture"));
    deck.add("c.webp", slide_webp(200));
    const auto source = deck_pdf(deck.contents());
    ASSERT_TRUE(source);
    const auto pieces = pieces_of(*source);
    const std::string pdf = joined(pieces);
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
    EXPECT_EQ(page_count(pdf), 2u);
    EXPECT_THAT(outline_titles(pdf),
                ElementsAre("第 1 张 · 2027-01-01 14:03:27", "第 3 张 · 2027-01-01 14:05:27"));
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 1270 760 ]"), std::string::npos);
    // Written page by page as it is made, not at the end.
    EXPECT_GE(pieces.size(), 3u);
}

TEST_F(DeckTest, PdfOfAnEmptyStoreHasOneBlankPage) {
    FakeDeck deck;
    const auto pdf = joined(pieces_of(*deck_pdf(deck.contents())));
    EXPECT_EQ(page_count(pdf), 1u);
}

TEST_F(DeckTest, OnlyAFewPdfsAreMadeAtOnce) {
    FakeDeck deck;
    deck.add("a.webp", slide_webp(10));
    auto first = deck_pdf(deck.contents());
    auto second = deck_pdf(deck.contents());
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(deck_pdf(deck.contents())) << "a third waits";
    first.reset();
    EXPECT_TRUE(deck_pdf(deck.contents())) << "a place is free once one is done";
    EXPECT_TRUE(deck_zip(deck.contents())) << "archives need no place";
}

class FixedPieces final : public PieceSource {
  public:
    explicit FixedPieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    std::optional<std::string> next() override {
        if (next_ == pieces_.size()) {
            return std::nullopt;
        }
        return pieces_[next_++];
    }

  private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
};

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    return names;
}

TEST(FinishedDecks, KeepsWhatWasMadeForTheNextRequestOfThatVersion) {
    quillmere::testing::TempDir temp("quillmere-decks");
    DataFolder folder(temp.path());
    FinishedDecks decks(folder, "decks");
    EXPECT_FALSE(decks.open("3-a-c"));
    const std::vector<std::string> pieces = {"%PDF-", std::string(300'000, 'x'), "%%EOF"};
    const auto passed = pieces_of(*decks.keep(std::make_shared<FixedPieces>(pieces), "3-a-c"));
    EXPECT_EQ(passed, pieces) << "the pieces go on unchanged";
    const auto finished = decks.open("3-a-c");
    ASSERT_TRUE(finished);
    EXPECT_EQ(joined(pieces_of(*finished)), joined(pieces));
    EXPECT_FALSE(decks.open("4-a-d")) << "another version is made anew";

    pieces_of(*decks.keep(std::make_shared<FixedPieces>(pieces), "4-a-d"));
    EXPECT_TRUE(decks.open("4-a-d"));
    EXPECT_FALSE(decks.open("3-a-c")) << "only the newest is kept";
    EXPECT_THAT(files_in(temp.path() / "decks"), ElementsAre("4-a-d.pdf"));
}

TEST(FinishedDecks, ADeckGivenUpHalfWayLeavesNothing) {
    quillmere::testing::TempDir temp("quillmere-decks");
    std::filesystem::create_directories(temp.path() / "decks");
    std::ofstream(temp.path() / "decks" / "5-a-e.pdf.1.part") << "left by a crash";
    DataFolder folder(temp.path());
    FinishedDecks decks(folder, "decks");
    EXPECT_TRUE(files_in(temp.path() / "decks").empty()) << "a crash's leftover is removed";
    {
        auto kept =
            decks.keep(std::make_shared<FixedPieces>(std::vector<std::string>{"a", "b"}), "2-a-b");
        EXPECT_EQ(kept->next(), "a");
    }
    EXPECT_FALSE(decks.open("2-a-b"));
    EXPECT_TRUE(files_in(temp.path() / "decks").empty());
}

#ifndef _WIN32  // links need a privilege there
// The decks' folder is opened within the data folder: a link in its place, or in the place of a
// finished deck, is never followed.
TEST(FinishedDecks, LinksPlantedThereAreNeverFollowed) {
    quillmere::testing::TempDir temp("quillmere-decks");
    const auto outside = temp.path() / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "3-a-c.pdf") << "secret";
    std::filesystem::create_directories(temp.path() / "data");
    std::filesystem::create_directory_symlink(outside, temp.path() / "data" / "decks");
    DataFolder folder(temp.path() / "data");
    EXPECT_THROW(FinishedDecks(folder, "decks"), std::runtime_error);

    std::filesystem::remove(temp.path() / "data" / "decks");
    std::filesystem::create_directories(temp.path() / "data" / "decks");
    std::filesystem::create_symlink(outside / "3-a-c.pdf",
                                    temp.path() / "data" / "decks" / "3-a-c.pdf");
    FinishedDecks decks(folder, "decks");
    EXPECT_FALSE(decks.open("3-a-c"));
    EXPECT_TRUE(files_in(temp.path() / "data" / "decks").empty()) << "nothing odd stays there";
}
#endif

}  // namespace
}  // namespace quillmere::receiver
