/*
 * Cuts text into views at each scalar that is not alphanumeric, decoding UTF-8 one scalar at a
 * time, and tests whether any scalar falls outside a set the caller describes.
 */
#include "orvane/providers/AlphanumericWords.h"

#include "orvane/records/UnicodeText.h"

namespace orvane {

std::vector<std::string_view> splitIntoAlphanumericWords(std::string_view text, std::size_t maxSplits,
                                                         bool omittingEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    auto appendPiece = [&](std::size_t end) {
        if (pieceStart == end && omittingEmpty)
            return false;
        pieces.push_back(text.substr(pieceStart, end - pieceStart));
        return true;
    };
    // With no splits allowed or an empty text, the whole text is the only piece, and it is dropped
    // when empty and omittingEmpty is set.
    if (maxSplits == 0 || text.empty()) {
        appendPiece(text.size());
        return pieces;
    }
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t scalarStart = index;
        char32_t scalar = unicode::decodeScalar(text, index);
        if (unicode::isAlphanumeric(scalar))
            continue;
        bool appended = appendPiece(scalarStart);
        pieceStart = index;
        // A split counts only when it adds a piece, so skipped empty pieces never use up
        // maxSplits.
        if (appended && pieces.size() == maxSplits)
            break;
    }
    // The tail after the last split is kept unless it is empty and empty pieces are omitted.
    if (pieceStart != text.size() || !omittingEmpty)
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

bool containsCharacterOutside(std::string_view text, const std::function<bool(char32_t)>& inSet) {
    return !unicode::everyScalar(text, [&](char32_t scalar) { return inSet(scalar); });
}

} // namespace orvane
