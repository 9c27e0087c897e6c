/*
 * Splits UTF-8 text into a Document of unstyled paragraphs, scanning byte by byte: line endings
 * and U+2029 close the paragraph being collected, and U+2028 becomes a '\n' line break inside it.
 */
#include "rich_text.h"

namespace lv::rich {

Document plain_document(const std::string &utf8) {
    Document document;
    std::string text;
    auto end_paragraph = [&] {
        Paragraph paragraph;
        if (!text.empty()) paragraph.runs.push_back(Run{{}, std::move(text)});
        document.body.push_back(Block{std::move(paragraph)});
        text.clear();
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\n') {
            end_paragraph();
        } else if (c == '\r') {
            // A CR directly followed by LF is one ending, so "a\r\nb" gives two paragraphs, not
            // three.
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            end_paragraph();
        } else if (utf8.compare(i, 3, "\xE2\x80\xA9") == 0) {  // paragraph separator
            end_paragraph();
            i += 2;
        } else if (utf8.compare(i, 3, "\xE2\x80\xA8") == 0) {  // line separator
            text += '\n';
            i += 2;
        } else {
            text += c;
        }
    }
    // Empty input still yields one empty paragraph; a trailing line ending adds none, since its
    // paragraph was already closed.
    if (!text.empty() || document.body.empty()) end_paragraph();
    return document;
}

}  // namespace lv::rich
