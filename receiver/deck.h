#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/generated_body.h"
#include "receiver/shot_store.h"

namespace quillmere::receiver {

// The whole deck, for the audience to take home: every stored picture, oldest first, as one
// file made while it is sent. Pictures are read one at a time, so memory stays at about one
// picture however many there are.
struct DeckContents {
    std::vector<StoredShot> oldest_first;
    // The bytes of a stored picture; none when it has gone since (it is then left out).
    std::function<std::optional<std::string>(const std::string& name)> read;
    // Pictures of more pixels are left out of the PDF (they were accepted under other bounds).
    std::uint64_t max_pixels = 0;
};

// Whether this build makes decks at all.
bool makes_decks();

// A ZIP of the WebP files as they are stored, named by number and local time of arrival. None
// while as many ZIPs as the receiver sends at once are being sent.
std::shared_ptr<PieceSource> deck_zip(DeckContents contents);

// A PDF of one 1270 x 760 pt page per picture; each page's outline entry names its number
// and time. None while as many PDFs as the receiver makes at once are being made.
std::shared_ptr<PieceSource> deck_pdf(DeckContents contents);

}  // namespace quillmere::receiver
