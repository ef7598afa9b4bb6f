#include "receiver/finished_decks.h"

#include <atomic>

namespace quillmere::receiver {
namespace {

constexpr std::size_t READ_PIECE = 256 * 1024;
constexpr std::string_view FINISHED_SUFFIX = ".pdf";
constexpr std::string_view UNFINISHED_SUFFIX = ".part";

std::atomic<unsigned> unfinished_counter{0};

bool ends_with(const std::string& name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.ends_with(suffix);
}

class FilePieces final : public PieceSource {
  public:
    explicit FilePieces(std::unique_ptr<FolderStream> in) : in_(std::move(in)) {}

    std::optional<std::string> next() override {
        std::string piece = in_->read(READ_PIECE);
        if (piece.empty()) {
            return std::nullopt;
        }
        return piece;
    }

  private:
    std::unique_ptr<FolderStream> in_;
};

class KeptPieces final : public PieceSource {
  public:
    KeptPieces(std::shared_ptr<PieceSource> source, std::shared_ptr<DataFolder> folder,
               std::string finished)
        : source_(std::move(source)),
          folder_(std::move(folder)),
          finished_(std::move(finished)),
          unfinished_(finished_ + "." + std::to_string(++unfinished_counter) +
                      std::string(UNFINISHED_SUFFIX)),
          out_(folder_->create(unfinished_)) {}

    ~KeptPieces() override {
        if (!done_) {
            out_.reset();
            folder_->remove(unfinished_);
        }
    }

    std::optional<std::string> next() override {
        auto piece = source_->next();
        if (piece) {
            written_ = written_ && out_ && out_->write(*piece);
            return piece;
        }
        finish();
        return std::nullopt;
    }

  private:
    void finish() {
        done_ = true;
        out_.reset();
        if (!written_ || !folder_->rename(unfinished_, finished_)) {
            folder_->remove(unfinished_);
            return;
        }
        // Only the newest version is worth keeping.
        const auto odd = [](const std::string&) {};
        for (const auto& file : folder_->list(odd)) {
            if (file.name != finished_ && ends_with(file.name, FINISHED_SUFFIX)) {
                folder_->remove(file.name);
            }
        }
    }

    std::shared_ptr<PieceSource> source_;
    std::shared_ptr<DataFolder> folder_;
    std::string finished_;
    std::string unfinished_;
    std::unique_ptr<FolderStream> out_;
    bool written_ = true;
    bool done_ = false;
};

}  // namespace

FinishedDecks::FinishedDecks(const DataFolder& parent, const std::string& name)
    : folder_(std::make_shared<DataFolder>(parent, name)) {
    // What an earlier run left half-made is of no use, and nothing else belongs here.
    const auto odd = [&](const std::string& entry) { folder_->remove(entry); };
    for (const auto& file : folder_->list(odd)) {
        if (ends_with(file.name, UNFINISHED_SUFFIX)) {
            folder_->remove(file.name);
        }
    }
}

std::shared_ptr<PieceSource> FinishedDecks::open(const std::string& version) const {
    auto in = folder_->open_to_read(version + std::string(FINISHED_SUFFIX));
    if (!in) {
        return nullptr;
    }
    return std::make_shared<FilePieces>(std::move(in));
}

std::shared_ptr<PieceSource> FinishedDecks::keep(std::shared_ptr<PieceSource> source,
                                                 const std::string& version) {
    return std::make_shared<KeptPieces>(std::move(source), folder_,
                                        version + std::string(FINISHED_SUFFIX));
}

}  // namespace quillmere::receiver
