#include "receiver/deck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include <zlib.h>

#include "engine/local_time.h"

namespace quillmere::receiver {
namespace {

// Entries are stored as they are (WebP does not compress further), each with its size and CRC
// in its local header, so the archive is written front to back without seeking. libzip and
// minizip both go back to patch each local header after the data, which a socket cannot do.
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054b50;
constexpr std::uint16_t VERSION_NEEDED = 20;  // 2.0: plain stored entries
// Without ZIP64 an archive holds at most this many entries and this many bytes; the rest of a
// larger store is left out.
constexpr std::size_t MOST_ENTRIES = 0xffff;
constexpr std::uint64_t MOST_BYTES = 0xffffffffu;
// Each ZIP being sent holds one picture while it goes out; over slow links a whole room may be
// downloading at once, and this keeps what they hold to a few times the largest upload.
constexpr int MOST_AT_ONCE = 32;
std::atomic<int> being_sent{0};

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

DosTime dos_time(std::int64_t arrived_ms) {
    const std::time_t seconds = static_cast<std::time_t>(arrived_ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // DOS dates begin in 1980.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107) - 1980;
    return {static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                       (local.tm_sec / 2)),
            static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

std::string entry_name(std::size_t number, std::size_t count, std::int64_t arrived_ms) {
    const std::string digits = std::to_string(number);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(arrived_ms));
    return std::string(width - std::min(width, digits.size()), '0') + digits + "_" +
           format_local_time(when, "%Y-%m-%d_%H-%M-%S") + ".webp";
}

class ZipPieces final : public PieceSource {
  public:
    explicit ZipPieces(DeckContents contents) : contents_(std::move(contents)) {}
    ~ZipPieces() override { --being_sent; }
    ZipPieces(const ZipPieces&) = delete;
    ZipPieces& operator=(const ZipPieces&) = delete;

    std::optional<std::string> next() override {
        while (next_ < contents_.oldest_first.size() && written_ < MOST_ENTRIES) {
            const StoredShot& shot = contents_.oldest_first[next_++];
            const auto bytes = contents_.read(shot.name);
            if (!bytes) {
                continue;
            }
            const std::string name =
                entry_name(next_, contents_.oldest_first.size(), shot.arrived_ms);
            const std::uint64_t size = 30 + name.size() + bytes->size();
            if (offset_ + size + directory_.size() + 46 + name.size() + 22 > MOST_BYTES) {
                break;
            }
            return entry(shot, name, *bytes);
        }
        if (finished_) {
            return std::nullopt;
        }
        finished_ = true;
        std::string end = std::move(directory_);
        const auto directory_size = static_cast<std::uint32_t>(end.size());
        put32(end, END_OF_DIRECTORY);
        put16(end, 0);  // this disk
        put16(end, 0);  // the disk where the directory starts
        put16(end, static_cast<std::uint16_t>(written_));
        put16(end, static_cast<std::uint16_t>(written_));
        put32(end, directory_size);
        put32(end, static_cast<std::uint32_t>(offset_));
        put16(end, 0);  // no comment
        return end;
    }

  private:
    // What a stored entry's local header and its directory record both say of it.
    struct EntryFields {
        DosTime when;
        std::uint32_t crc;
        std::uint32_t size;
        std::uint16_t name_size;
    };
    static void put_entry_fields(std::string& out, const EntryFields& fields) {
        put16(out, VERSION_NEEDED);
        put16(out, 0);  // flags
        put16(out, 0);  // stored
        put16(out, fields.when.time);
        put16(out, fields.when.date);
        put32(out, fields.crc);
        put32(out, fields.size);  // compressed
        put32(out, fields.size);
        put16(out, fields.name_size);
        put16(out, 0);  // no extra field
    }

    std::string entry(const StoredShot& shot, const std::string& name, const std::string& bytes) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uInt>(bytes.size())));
        const DosTime when = dos_time(shot.arrived_ms);
        const EntryFields fields{when, crc, static_cast<std::uint32_t>(bytes.size()),
                                 static_cast<std::uint16_t>(name.size())};

        std::string piece;
        piece.reserve(30 + name.size() + bytes.size());
        put32(piece, LOCAL_HEADER);
        put_entry_fields(piece, fields);
        piece += name;
        piece += bytes;

        put32(directory_, CENTRAL_HEADER);
        put16(directory_, VERSION_NEEDED);  // made by
        put_entry_fields(directory_, fields);
        put16(directory_, 0);  // comment
        put16(directory_, 0);  // disk
        put16(directory_, 0);  // internal attributes
        put32(directory_, 0);  // external attributes
        put32(directory_, static_cast<std::uint32_t>(offset_));
        directory_ += name;

        offset_ += piece.size();
        ++written_;
        return piece;
    }

    DeckContents contents_;
    std::size_t next_ = 0;
    std::size_t written_ = 0;
    std::uint64_t offset_ = 0;
    std::string directory_;
    bool finished_ = false;
};

}  // namespace

std::shared_ptr<PieceSource> deck_zip(DeckContents contents) {
    if (++being_sent > MOST_AT_ONCE) {
        --being_sent;
        return nullptr;
    }
    return std::make_shared<ZipPieces>(std::move(contents));
}

}  // namespace quillmere::receiver
