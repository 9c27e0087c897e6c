// Release notes as the user reads them: appcasts carry HTML (or plain text), the windows show
// plain text with paragraphs, line breaks and list bullets kept.
#pragma once

#include <string>
#include <string_view>

namespace lv::updates {

// The readable text of `notes`. HTML (anything that holds a tag) is read as a stream with
// libxml2's HTML parser, without network access, in time and memory that grow only with its
// length; scripts, styles and the head are dropped, entities decoded. Plain text, or any text
// when `plain_text` is set, is only trimmed. Empty when memory runs out.
std::string release_notes_text(std::string_view notes, bool plain_text = false) noexcept;

}  // namespace lv::updates
