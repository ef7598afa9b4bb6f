#include "receiver/deck.h"

// Builds without zlib and cairo (the Windows cross build) offer no deck.
namespace quillmere::receiver {

bool makes_decks() {
    return false;
}

std::shared_ptr<PieceSource> deck_zip(DeckContents) {
    return nullptr;
}

std::shared_ptr<PieceSource> deck_pdf(DeckContents) {
    return nullptr;
}

}  // namespace quillmere::receiver
