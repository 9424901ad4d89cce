#include "orvane/injection/routes/TranscriptPasteboardWrites.h"

#include "platform/Pasteboard.h"

namespace orvane {

bool writeTranscriptPlain(std::string_view text, platform::Pasteboard& pasteboard) {
    pasteboard.clearContents();
    return pasteboard.writeItems({platform::PasteboardItem::text(text)});
}

bool writeTranscriptMarked(std::string_view text, platform::Pasteboard& pasteboard) {
    pasteboard.clearContents();
    auto item = platform::PasteboardItem::text(text);
    item.setData(platform::pasteboard_type::transient, {});
    item.setData(platform::pasteboard_type::concealed, {});
    return pasteboard.writeItems({item});
}

} // namespace orvane
