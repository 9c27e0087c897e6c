// The WordprocessingML of a story (the body, a footnote, an endnote): paragraphs, tables, runs,
// pictures and note references, with the relationships the story's part needs.
#pragma once

#include "rich_text.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lv::rich {

struct DocxMedia {
    std::string name;  // in word/media/
    std::vector<std::uint8_t> bytes;
};

// The font a run without a font of its own is shown in.
constexpr const char *docx_fallback_font = "Helvetica";

// What the parts of one package share: the pictures stored so far, the drawing numbers, the
// numbers the notes go by in their own part, and the font the document's text mostly uses,
// which the styles part makes the default so that runs in it need not name it.
struct DocxPackage {
    explicit DocxPackage(const Document &document);
    const Document &document;
    std::string default_font;
    std::vector<DocxMedia> media;
    int next_drawing = 1;
    std::vector<int> note_ids;  // per Document::notes
    bool picture_lost = false;  // a picture none of the formats could keep
};

// One part's XML. Relationship ids start at rId`first_relationship`; the endnotes part marks
// its notes' numbers as endnote numbers.
class DocxStory {
public:
    DocxStory(DocxPackage &package, int first_relationship, bool endnotes = false)
        : package_(package), next_relationship_(first_relationship), in_endnote_(endnotes) {}

    void write_blocks(std::string &xml, const std::vector<Block> &blocks);
    // The <Relationship> elements of the pictures and links written so far.
    const std::string &relationships() const { return relationships_; }

private:
    void write_paragraph(std::string &xml, const Paragraph &paragraph);
    void write_table(std::string &xml, const Table &table);
    void write_run(std::string &xml, const Run &run);
    void write_picture(std::string &xml, const Run &run);
    std::string relationship(const std::string &type, const std::string &target, bool external);
    std::string link_id(const std::string &target);

    DocxPackage &package_;
    int next_relationship_;
    bool in_endnote_;
    std::string relationships_;
    std::map<std::string, std::string> link_ids_;
};

}  // namespace lv::rich
