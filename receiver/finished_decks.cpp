#include "receiver/finished_decks.h"

#include <atomic>
#include <fstream>
#include <system_error>

namespace quillmere::receiver {
namespace {

constexpr std::size_t READ_PIECE = 256 * 1024;
constexpr std::string_view FINISHED_SUFFIX = ".pdf";
constexpr std::string_view UNFINISHED_SUFFIX = ".part";

std::atomic<unsigned> unfinished_counter{0};

class FilePieces final : public PieceSource {
  public:
    explicit FilePieces(std::ifstream in) : in_(std::move(in)) {}

    std::optional<std::string> next() override {
        std::string piece(READ_PIECE, '\0');
        in_.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.resize(static_cast<std::size_t>(in_.gcount()));
        if (piece.empty()) {
            return std::nullopt;
        }
        return piece;
    }

  private:
    std::ifstream in_;
};

class KeptPieces final : public PieceSource {
  public:
    KeptPieces(std::shared_ptr<PieceSource> source, std::filesystem::path dir,
               std::filesystem::path finished)
        : source_(std::move(source)),
          dir_(std::move(dir)),
          finished_(std::move(finished)),
          unfinished_(finished_.string() + "." + std::to_string(++unfinished_counter) +
                      std::string(UNFINISHED_SUFFIX)),
          out_(unfinished_, std::ios::binary | std::ios::trunc) {}

    ~KeptPieces() override {
        if (!done_) {
            out_.close();
            std::error_code ignored;
            std::filesystem::remove(unfinished_, ignored);
        }
    }

    std::optional<std::string> next() override {
        auto piece = source_->next();
        if (piece) {
            out_.write(piece->data(), static_cast<std::streamsize>(piece->size()));
            return piece;
        }
        finish();
        return std::nullopt;
    }

  private:
    void finish() {
        done_ = true;
        out_.close();
        std::error_code error;
        if (!out_) {
            std::filesystem::remove(unfinished_, error);
            return;
        }
        std::filesystem::rename(unfinished_, finished_, error);
        if (error) {
            std::filesystem::remove(unfinished_, error);
            return;
        }
        // Only the newest version is worth keeping.
        for (const auto& item : std::filesystem::directory_iterator(dir_, error)) {
            const auto& path = item.path();
            if (path != finished_ && path.extension() == FINISHED_SUFFIX) {
                std::filesystem::remove(path, error);
            }
        }
    }

    std::shared_ptr<PieceSource> source_;
    std::filesystem::path dir_;
    std::filesystem::path finished_;
    std::filesystem::path unfinished_;
    std::ofstream out_;
    bool done_ = false;
};

}  // namespace

FinishedDecks::FinishedDecks(std::filesystem::path dir) : dir_(std::move(dir)) {
    // What an earlier run left half-made is of no use.
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(dir_, error)) {
        if (item.path().extension() == UNFINISHED_SUFFIX) {
            std::filesystem::remove(item.path(), error);
        }
    }
}

std::shared_ptr<PieceSource> FinishedDecks::open(const std::string& version) const {
    std::ifstream in(dir_ / (version + std::string(FINISHED_SUFFIX)), std::ios::binary);
    if (!in) {
        return nullptr;
    }
    return std::make_shared<FilePieces>(std::move(in));
}

std::shared_ptr<PieceSource> FinishedDecks::keep(std::shared_ptr<PieceSource> source,
                                                 const std::string& version) {
    std::error_code error;
    std::filesystem::create_directories(dir_, error);
    if (error) {
        return source;
    }
    return std::make_shared<KeptPieces>(std::move(source), dir_,
                                        dir_ / (version + std::string(FINISHED_SUFFIX)));
}

}  // namespace quillmere::receiver
