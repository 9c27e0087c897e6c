// libFuzzer target: reads arbitrary bytes as RTF and writes the document as HTML and DOCX,
// checking what every read document must hold. The input sits in a buffer of exactly its
// length, so a read past the end is caught by ASan.
#include "common/utf8_text.h"
#include "documents/docx_writer.h"
#include "documents/html_writer.h"
#include "documents/rtf_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Prints the broken rule to standard output and aborts, which libFuzzer reports as a crash
// together with the input that caused it.
void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stdout, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Every run, in tables and notes too, refers to what exists, and its text is UTF-8.
void check_blocks(const lv::rich::Document &document, const std::vector<lv::rich::Block> &blocks,
                  std::size_t &paragraphs, int depth) {
    // Each table cell recurses with depth + 1, so a table in a cell of a table reaches depth 2.
    // The body and every note start at 0.
    require(depth <= 16, "tables nested deeper than the reader allows");
    for (const auto &block : blocks) {
        if (const lv::rich::Table *table = lv::rich::table_of(block)) {
            require(!table->rows.empty(), "a table without rows");
            for (const auto &row : table->rows) {
                require(!row.cells.empty(), "a row without cells");
                // Edges must rise strictly from the row's left edge. With left_edge 0, cells
                // ending at 1000 and 2000 pass, but a second cell ending at 1000 again fails.
                int left = row.left_edge;
                for (const auto &cell : row.cells) {
                    require(cell.right_edge > left, "cell edges that do not rise");
                    left = cell.right_edge;
                    check_blocks(document, cell.blocks, paragraphs, depth + 1);
                }
            }
            continue;
        }
        const lv::rich::Paragraph &paragraph = *lv::rich::paragraph_of(block);
        ++paragraphs;
        // Only the upper bound is checked, so a negative index, meaning a paragraph outside any
        // list, passes.
        require(paragraph.style.list < static_cast<int>(document.lists.size()), "list index out of range");
        // Levels 0 to 8 match the nine levels each list must carry, which is checked after the
        // notes.
        require(paragraph.style.list_level >= 0 && paragraph.style.list_level < 9, "list level out of range");
        for (const auto &run : paragraph.runs) {
            if (run.kind == lv::rich::RunKind::picture)
                require(run.index >= 0 && run.index < static_cast<int>(document.attachments.size()),
                        "attachment index out of range");
            if (run.kind == lv::rich::RunKind::note_reference)
                require(run.index >= 0 && run.index < static_cast<int>(document.notes.size()),
                        "note index out of range");
            require(lv::is_utf8(run.text), "run text is not UTF-8");
            require(lv::is_utf8(run.style.font_family), "font name is not UTF-8");
            require(lv::is_utf8(run.style.link), "link is not UTF-8");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A zero-length input still allocates one byte so bytes.get() points to memory, while the
    // reader is told size 0.
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    static const std::vector<std::uint8_t> tiny_png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00,
                                                       0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,
                                                       0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A,
                                                       0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41,
                                                       0x54, 0x08, 0xD7, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00,
                                                       0x01, 0xE2, 0x21, 0xBC, 0x33, 0x00, 0x00, 0x00, 0x00, 0x49,
                                                       0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // Names of odd length find nothing and names of even length get the fixed picture bytes above,
    // so both the missing and the found picture paths run: "a.png" (5 characters) fails and
    // "ab.png" (6) loads.
    const lv::rich::AttachmentLoader loader = [](const std::string &name) -> std::optional<std::vector<std::uint8_t>> {
        if (name.size() % 2) return std::nullopt;
        return tiny_png;
    };
    const std::optional<lv::rich::Document> document = lv::rich::read_rtf(bytes.get(), size, loader);
    // An input the reader rejects ends the run without any check.
    if (!document) return 0;
    std::size_t paragraphs = 0;
    check_blocks(*document, document->body, paragraphs, 0);
    // Note blocks start again at depth 0 but add to the same paragraph count as the body.
    for (const auto &note : document->notes) check_blocks(*document, note.blocks, paragraphs, 0);
    for (const auto &list : document->lists) require(list.levels.size() == 9, "a list without its nine levels");
    const lv::rich::HtmlPage page = lv::rich::write_html(*document);
    // rfind from position 0 can only match at the start, so this is a starts-with test.
    require(page.html.rfind("<!DOCTYPE html>", 0) == 0, "HTML without its document type");
    for (const auto &image : page.images) {
        require(image.offset + image.length <= page.html.size(), "picture reference outside the page");
        require(page.html.compare(image.offset, 8, "file:///") == 0, "picture reference elsewhere than its src");
    }
    // Only a picture no format reads may stop the package.
    if (size < 4096 && document->attachments.empty())
        require(lv::rich::write_docx(*document).has_value(), "no DOCX package");
    return 0;
}
