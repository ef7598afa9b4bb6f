#pragma once

#include <memory>
#include <string>

#include "receiver/data_folder.h"
#include "receiver/generated_body.h"

namespace quillmere::receiver {

// PDFs already made, kept on disk so that a room asking for the deck at once costs one making:
// the newest finished one, named by the version of the store it shows, so that any change of
// the store leaves it behind. Versions are made of the store's own names and counts, so
// nothing a client sends becomes a file name.
class FinishedDecks {
  public:
    // Keeps them in the subfolder `name` of `parent` (see DataFolder); throws
    // std::runtime_error when it cannot be opened.
    FinishedDecks(const DataFolder& parent, const std::string& name);

    // The finished deck of this version, read piece by piece; none if there is none.
    std::shared_ptr<PieceSource> open(const std::string& version) const;

    // The same pieces as `source`; they are also written aside and become the finished deck of
    // this version once `source` has ended. A deck given up half-way leaves nothing.
    std::shared_ptr<PieceSource> keep(std::shared_ptr<PieceSource> source,
                                      const std::string& version);

  private:
    std::shared_ptr<DataFolder> folder_;  // shared with the decks being written into it
};

}  // namespace quillmere::receiver
