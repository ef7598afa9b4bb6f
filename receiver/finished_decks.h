#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "receiver/generated_body.h"

namespace quillmere::receiver {

// PDFs already made, kept on disk so that a room asking for the deck at once costs one making:
// the newest finished one of each kind, named by the version of the store it shows. Versions
// are made of the store's own names and counts, so nothing a client sends becomes a path.
class FinishedDecks {
  public:
    explicit FinishedDecks(std::filesystem::path dir);

    // The finished deck of this version, read piece by piece; none if there is none.
    std::shared_ptr<PieceSource> open(const std::string& version) const;

    // The same pieces as `source`; they are also written aside and become the finished deck of
    // this version once `source` has ended. A deck given up half-way leaves nothing.
    std::shared_ptr<PieceSource> keep(std::shared_ptr<PieceSource> source,
                                      const std::string& version);

  private:
    std::filesystem::path dir_;
};

}  // namespace quillmere::receiver
