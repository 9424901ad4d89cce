#include "orvane/injection/routes/TranscriptPasteboardWrites.h"

#include "platform/Pasteboard.h"

namespace orvane {

bool writeTranscriptPlain(std::string_view text, platform::Pasteboard& pasteboard) {
    pasteboard.clearContents();
    return pasteboard.writeItems({platform::PasteboardItem::text(text)});
}

bool writeTranscriptMarked(std::string_view text, platform::Pasteboard& pasteboard) {
    pasteboard.clearContents();
    // The markers come first: a clipboard manager that looks at the first types offered skips the item before it
    // reads any text.
    platform::PasteboardItem item;
    item.setData(platform::pasteboard_type::transient, {});
    item.setData(platform::pasteboard_type::concealed, {});
    item.setString(platform::pasteboard_type::string, text);
    return pasteboard.writeItems({item});
}

} // namespace orvane
