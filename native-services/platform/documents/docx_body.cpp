/*
 * Turns the rich-text document model into WordprocessingML strings for the parts of a DOCX
 * package. A DocxPackage is built once per document: it numbers footnotes and endnotes separately
 * and picks, as the default font, the one that covers the most body characters. Each DocxStory
 * appends one part's blocks to a caller's string and collects the relationships its links and
 * pictures need, with ids counting up from the number it was given. Pictures go into the package's
 * shared media list and drawing counter, so all stories of one document must share one
 * DocxPackage. Paragraph and run properties are written only where they differ from the defaults.
 */
#include "docx_body.h"

#include "picture_formats.h"
#include "png_attachment.h"
#include "xml_escape.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace lv::rich {
namespace {

// 24 half points is 12 pt, the size the styles part declares as the default, so runs at that size
// leave out w:sz.
constexpr int default_size_half_points = 24;
// 914400 EMU per inch divided by 1440 twips per inch.
constexpr long long emu_per_twip = 635;
// PNGs wider than this are scaled down to it, and enhanced metafile sizes are capped at four times
// it.
constexpr long long text_column_emu = 5731510;  // 6.27 in: an A4 page's text column

std::string hex_color(const Color &color) {
    char text[8];
    // Six uppercase hex digits without '#': red 255, green 128, blue 0 gives "FF8000".
    std::snprintf(text, sizeof text, "%02X%02X%02X", color.red, color.green, color.blue);
    return text;
}

std::string escaped(const std::string &value) {
    std::string out;
    append_xml_escaped(out, value);
    return out;
}

std::string number(long long value) { return std::to_string(value); }

// Elements in the order the schema gives them.
void write_paragraph_properties(std::string &xml, const ParagraphStyle &style) {
    // A default style has nothing to say, so no empty w:pPr is written.
    if (style == ParagraphStyle{}) return;
    xml += "<w:pPr>";
    if (style.page_break_before) xml += "<w:pageBreakBefore/>";
    // `list` is a zero-based index into the document's lists, and the numbering part numbers its
    // instances from 1, so list 0 is written as numId 1.
    if (style.list >= 0) {
        xml += "<w:numPr><w:ilvl w:val=\"" + number(style.list_level) + "\"/><w:numId w:val=\"" +
               number(style.list + 1) + "\"/></w:numPr>";
    }
    if (!style.tab_stops.empty()) {
        xml += "<w:tabs>";
        for (const TabStop &tab : style.tab_stops) {
            // Indexed by the tab kind's enumerator value, so the enumerators must keep this order.
            static const char *const kinds[] = {"left", "center", "right", "decimal"};
            xml += "<w:tab w:val=\"" + std::string(kinds[static_cast<int>(tab.kind)]) + "\" w:pos=\"" +
                   number(tab.position) + "\"/>";
        }
        xml += "</w:tabs>";
    }
    if (style.right_to_left) xml += "<w:bidi/>";
    // Negative spacing is written as 0. The element appears when either side is nonzero.
    if (style.space_before || style.space_after) {
        xml += "<w:spacing w:before=\"" + number(std::max(0, style.space_before)) + "\" w:after=\"" +
               number(std::max(0, style.space_after)) + "\"/>";
    }
    if (style.left_indent || style.right_indent || style.first_line_indent) {
        xml += "<w:ind w:left=\"" + number(style.left_indent) + "\" w:right=\"" + number(style.right_indent) + "\"";
        // A negative first-line indent becomes a hanging indent: -360 gives w:hanging="360".
        // Widening to long long before negating keeps the most negative int from overflowing.
        if (style.first_line_indent >= 0) xml += " w:firstLine=\"" + number(style.first_line_indent) + "\"";
        else xml += " w:hanging=\"" + number(-static_cast<long long>(style.first_line_indent)) + "\"";
        xml += "/>";
    }
    // Indexed by the Alignment value. Left is the default and is left out; justified text is
    // written as "both".
    static const char *const alignments[] = {"left", "center", "right", "both"};
    if (style.alignment != Alignment::left) {
        xml += "<w:jc w:val=\"" + std::string(alignments[static_cast<int>(style.alignment)]) + "\"/>";
    }
    xml += "</w:pPr>";
}

// Returns a reference either to a static string or to the style's own member, so it is valid only
// while `style` lives.
const std::string &shown_font(const CharacterStyle &style) {
    static const std::string fallback = docx_fallback_font;
    return style.font_family.empty() ? fallback : style.font_family;
}

void write_run_properties(std::string &xml, const CharacterStyle &style, const std::string &default_font,
                          bool raised = false) {
    std::string properties;
    // The package's default font is declared in the styles part, so runs that use it need not name
    // it.
    if (shown_font(style) != default_font) {
        const std::string font = escaped(shown_font(style));
        // The font is given for all four script slots, so it applies whatever script the text is
        // in.
        properties += "<w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:eastAsia=\"" + font +
                      "\" w:cs=\"" + font + "\"/>";
    }
    if (style.bold) properties += "<w:b/><w:bCs/>";
    if (style.italic) properties += "<w:i/><w:iCs/>";
    if (style.caps) properties += "<w:caps/>";
    if (style.small_caps) properties += "<w:smallCaps/>";
    if (style.strike_through) properties += "<w:strike/>";
    if (style.hidden) properties += "<w:vanish/>";
    if (style.foreground) properties += "<w:color w:val=\"" + hex_color(*style.foreground) + "\"/>";
    // A size of 0 or less means none was set.
    if (style.size_half_points > 0 && style.size_half_points != default_size_half_points) {
        const std::string size = number(style.size_half_points);
        properties += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/>";
    }
    if (style.underline) properties += "<w:u w:val=\"single\"/>";
    if (style.background) {
        properties += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hex_color(*style.background) + "\"/>";
    }
    // `raised` forces superscript for note references and marks, whatever the style's vertical
    // position says.
    if (raised || style.vertical == VerticalPosition::superscript) {
        properties += "<w:vertAlign w:val=\"superscript\"/>";
    } else if (style.vertical == VerticalPosition::subscript) {
        properties += "<w:vertAlign w:val=\"subscript\"/>";
    }
    // w:rPr is written only when at least one property was set.
    if (!properties.empty()) xml += "<w:rPr>" + properties + "</w:rPr>";
}

void write_border(std::string &xml, const char *side, const Border &border) {
    if (border.style == BorderStyle::none) return;
    // Indexed by the BorderStyle value; "nil" is never reached, because none returns early.
    static const char *const styles[] = {"nil", "single", "thick", "double", "dotted", "dashed"};
    // Eighths of a point.
    const int size = std::clamp(border.width * 2 / 5, 2, 96);
    xml += std::string("<w:") + side + " w:val=\"" + styles[static_cast<int>(border.style)] + "\" w:sz=\"" +
           number(size) + "\" w:space=\"0\" w:color=\"" + (border.color ? hex_color(*border.color) : "auto") + "\"/>";
}

}  // namespace

namespace {

// Adds each run's byte length plus one to its shown font, so a run with no text still counts once.
// It recurses into table cells; notes are not counted.
void count_fonts(const std::vector<Block> &blocks, std::map<std::string, std::size_t> &characters) {
    for (const Block &block : blocks) {
        if (const Paragraph *paragraph = paragraph_of(block)) {
            for (const Run &run : paragraph->runs) characters[shown_font(run.style)] += run.text.size() + 1;
        } else {
            for (const TableRow &row : table_of(block)->rows) {
                for (const TableCell &cell : row.cells) count_fonts(cell.blocks, characters);
            }
        }
    }
}

}  // namespace

// Footnotes and endnotes are numbered separately from 1 in document order: kinds foot, end, foot
// get ids 1, 1, 2.
DocxPackage::DocxPackage(const Document &document) : document(document), default_font(docx_fallback_font) {
    int footnotes = 0, endnotes = 0;
    for (const Note &note : document.notes)
        note_ids.push_back(note.kind == NoteKind::footnote ? ++footnotes : ++endnotes);
    std::map<std::string, std::size_t> characters;
    count_fonts(document.body, characters);
    std::size_t most = 0;
    // std::map visits fonts in sorted order and only a strictly larger count replaces the choice,
    // so on a tie the first font alphabetically wins. With no runs, the fallback font stays the
    // default.
    for (const auto &[font, count] : characters) {
        if (count > most) std::tie(default_font, most) = std::tie(font, count);
    }
}

std::string DocxStory::relationship(const std::string &type, const std::string &target, bool external) {
    // Each call takes the next id, so ids are never reused within one story.
    const std::string id = "rId" + number(next_relationship_++);
    relationships_ += "<Relationship Id=\"" + id +
                      "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
                      "\" Target=\"" + escaped(target) + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
    return id;
}

std::string DocxStory::link_id(const std::string &target) {
    // The same URL in one story reuses its relationship rather than adding a duplicate.
    auto found = link_ids_.find(target);
    if (found != link_ids_.end()) return found->second;
    const std::string id = relationship("hyperlink", target, true);
    link_ids_[target] = id;
    return id;
}

void DocxStory::write_blocks(std::string &xml, const std::vector<Block> &blocks) {
    for (const Block &block : blocks) {
        // A block that is not a paragraph is taken to be a table.
        if (const Paragraph *paragraph = paragraph_of(block)) write_paragraph(xml, *paragraph);
        else write_table(xml, *table_of(block));
    }
}

void DocxStory::write_paragraph(std::string &xml, const Paragraph &paragraph) {
    xml += "<w:p>";
    write_paragraph_properties(xml, paragraph.style);
    std::size_t i = 0;
    while (i < paragraph.runs.size()) {
        const std::string &link = paragraph.runs[i].style.link;
        if (link.empty()) {
            write_run(xml, paragraph.runs[i++]);
            continue;
        }
        // Consecutive runs with the same target share one hyperlink.
        if (link[0] == '#') xml += "<w:hyperlink w:anchor=\"" + escaped(link.substr(1)) + "\">";
        else xml += "<w:hyperlink r:id=\"" + link_id(link) + "\">";
        while (i < paragraph.runs.size() && paragraph.runs[i].style.link == link) write_run(xml, paragraph.runs[i++]);
        xml += "</w:hyperlink>";
    }
    xml += "</w:p>";
}

void DocxStory::write_table(std::string &xml, const Table &table) {
    // The grid holds column edges: n edges give n - 1 columns, each column's width is the
    // difference of neighbouring edges, and the table's width is the last edge minus the first.
    const std::vector<int> grid = table_grid(table);
    // Properties of the whole table come from its first row, so the table must have at least one
    // row.
    const TableRow &first = table.rows.front();
    const long long columns = static_cast<long long>(grid.size()) - 1;
    xml += "<w:tbl><w:tblPr>";
    if (first.right_to_left) xml += "<w:bidiVisual/>";
    xml += "<w:tblW w:w=\"" + number(grid.back() - grid.front()) + "\" w:type=\"dxa\"/>";
    if (first.alignment == Alignment::center) xml += "<w:jc w:val=\"center\"/>";
    else if (first.alignment == Alignment::right) xml += "<w:jc w:val=\"right\"/>";
    else xml += "<w:tblInd w:w=\"" + number(grid.front() + first.cell_margin) + "\" w:type=\"dxa\"/>";
    xml += "<w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"" + number(first.cell_margin) +
           "\" w:type=\"dxa\"/><w:right w:w=\"" + number(first.cell_margin) + "\" w:type=\"dxa\"/></w:tblCellMar>";
    xml += "</w:tblPr><w:tblGrid>";
    for (std::size_t i = 1; i < grid.size(); ++i) xml += "<w:gridCol w:w=\"" + number(grid[i] - grid[i - 1]) + "\"/>";
    xml += "</w:tblGrid>";
    for (const TableRow &row : table.rows) {
        // Grid columns skipped before the row's first cell and after its last. With 4 edges (3
        // columns), a row from edge 1 to edge 2 gets gridBefore 1 and gridAfter 1.
        const long long before = grid_column(grid, row.left_edge);
        const long long after = columns - grid_column(grid, row.cells.back().right_edge);
        xml += "<w:tr>";
        std::string properties;
        if (before > 0) properties += "<w:gridBefore w:val=\"" + number(before) + "\"/>";
        if (after > 0) properties += "<w:gridAfter w:val=\"" + number(after) + "\"/>";
        // A positive height is a minimum and a negative one is exact: -300 gives 300 with hRule
        // "exact". Zero leaves the height automatic.
        if (row.height != 0) {
            properties += "<w:trHeight w:val=\"" + number(std::abs(row.height)) + "\" w:hRule=\"" +
                          (row.height > 0 ? "atLeast" : "exact") + "\"/>";
        }
        if (row.header) properties += "<w:tblHeader/>";
        if (!properties.empty()) xml += "<w:trPr>" + properties + "</w:trPr>";
        int left = row.left_edge;
        for (const TableCell &cell : row.cells) {
            // A cell spans the grid columns between the previous cell's right edge (the row's left
            // edge for the first cell) and its own right edge.
            const long long span = grid_column(grid, cell.right_edge) - grid_column(grid, left);
            xml += "<w:tc><w:tcPr><w:tcW w:w=\"" + number(cell.right_edge - left) + "\" w:type=\"dxa\"/>";
            if (span > 1) xml += "<w:gridSpan w:val=\"" + number(span) + "\"/>";
            if (cell.vertical_merge == Merge::first) xml += "<w:vMerge w:val=\"restart\"/>";
            else if (cell.vertical_merge == Merge::rest) xml += "<w:vMerge/>";
            if (cell.borders != Borders{}) {
                xml += "<w:tcBorders>";
                write_border(xml, "top", cell.borders.top);
                write_border(xml, "left", cell.borders.left);
                write_border(xml, "bottom", cell.borders.bottom);
                write_border(xml, "right", cell.borders.right);
                xml += "</w:tcBorders>";
            }
            if (cell.shading)
                xml += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hex_color(*cell.shading) + "\"/>";
            if (cell.vertical_alignment == CellAlignment::center) xml += "<w:vAlign w:val=\"center\"/>";
            else if (cell.vertical_alignment == CellAlignment::bottom) xml += "<w:vAlign w:val=\"bottom\"/>";
            xml += "</w:tcPr>";
            write_blocks(xml, cell.blocks);
            // A cell ends with a paragraph, also after a nested table.
            if (cell.blocks.empty() || table_of(cell.blocks.back())) xml += "<w:p/>";
            xml += "</w:tc>";
            left = cell.right_edge;
        }
        xml += "</w:tr>";
    }
    xml += "</w:tbl>";
}

void DocxStory::write_run(std::string &xml, const Run &run) {
    switch (run.kind) {
    case RunKind::picture: return write_picture(xml, run);
    case RunKind::page_break: xml += "<w:r><w:br w:type=\"page\"/></w:r>"; return;
    case RunKind::note_reference: {
        // A reference to a note index outside the notes is dropped without output.
        if (run.index < 0 || static_cast<std::size_t>(run.index) >= package_.note_ids.size()) return;
        const bool foot = package_.document.notes[run.index].kind == NoteKind::footnote;
        xml += "<w:r>";
        write_run_properties(xml, run.style, package_.default_font, true);
        xml += std::string(foot ? "<w:footnoteReference" : "<w:endnoteReference") + " w:id=\"" +
               number(package_.note_ids[run.index]) + "\"/></w:r>";
        return;
    }
    case RunKind::note_mark:
        xml += "<w:r>";
        write_run_properties(xml, run.style, package_.default_font, true);
        // The story's endnote flag, not the run, decides which kind of mark is written.
        xml += in_endnote_ ? "<w:endnoteRef/></w:r>" : "<w:footnoteRef/></w:r>";
        return;
    case RunKind::text: break;
    }
    xml += "<w:r>";
    write_run_properties(xml, run.style, package_.default_font);
    std::string text;
    // Ordinary characters are gathered into one w:t; "preserve" keeps leading and trailing spaces.
    auto flush_text = [&] {
        if (text.empty()) return;
        xml += "<w:t xml:space=\"preserve\">";
        append_xml_escaped(xml, text);
        xml += "</w:t>";
        text.clear();
    };
    // A tab becomes w:tab and a newline becomes w:br. A carriage return is dropped, so CRLF gives
    // a single break.
    for (char c : run.text) {
        if (c == '\t') {
            flush_text();
            xml += "<w:tab/>";
        } else if (c == '\n') {
            flush_text();
            xml += "<w:br/>";
        } else if (c != '\r') {
            text += c;
        }
    }
    flush_text();
    xml += "</w:r>";
}

void DocxStory::write_picture(std::string &xml, const Run &run) {
    // at() throws std::out_of_range for an index outside the attachments.
    const Attachment &attachment = package_.document.attachments.at(static_cast<std::size_t>(run.index));
    const std::vector<std::uint8_t> &bytes = attachment.bytes;
    // The file number comes from the package's shared media count, so names stay unique across the
    // body and note parts.
    const int number_in_package = static_cast<int>(package_.media.size()) + 1;
    long long cx = 0, cy = 0;  // EMU
    std::string name;
    if (is_enhanced_metafile(bytes.data(), bytes.size())) {
        // Kept as drawn: Word and LibreOffice show enhanced metafiles in DOCX.
        name = "image" + number(number_in_package) + ".emf";
        // Reads a little-endian signed 32-bit value. Offsets 24 to 36 are the header's frame
        // rectangle (left, top, right, bottom); times 360 converts 0.01 mm to EMU, so a 10000-wide
        // frame (100 mm) gives 3600000 EMU.
        auto frame = [&](int offset) {  // the header's frame, in 0.01 mm
            return static_cast<long long>(
                static_cast<std::int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                          static_cast<std::uint32_t>(bytes[offset + 3]) << 24));
        };
        cx = std::clamp((frame(32) - frame(24)) * 360, 0LL, text_column_emu * 4);
        cy = std::clamp((frame(36) - frame(28)) * 360, 0LL, text_column_emu * 4);
        package_.media.push_back(DocxMedia{name, bytes});
    } else {
        std::optional<PngImage> png = attachment_png(attachment);
        // A picture that cannot become a PNG writes nothing and marks the package; write_docx then
        // returns no document.
        if (!png) {
            package_.picture_lost = true;
            return;
        }
        name = "image" + number(number_in_package) + ".png";
        // Pixels at 96 per inch; a picture wider than the text column is scaled down.
        cx = static_cast<long long>(png->width) * 9525;
        cy = static_cast<long long>(png->height) * 9525;
        if (cx > text_column_emu) {
            cy = cy * text_column_emu / cx;
            cx = text_column_emu;
        }
        package_.media.push_back(DocxMedia{name, std::move(png->bytes)});
    }
    // The displayed size in twips overrides the computed size: 1440 twips gives 914400 EMU, one
    // inch.
    if (attachment.width > 0 && attachment.height > 0) {  // the size the document shows it at
        cx = attachment.width * emu_per_twip;
        cy = attachment.height * emu_per_twip;
    }
    // Falls back to a one-inch square when no usable size was found.
    if (cx <= 0 || cy <= 0) cx = cy = 914400;
    const std::string id = relationship("image", "media/" + name, false);
    const std::string extent = "cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\"";
    // Drawing numbers come from the package, so docPr ids stay unique across parts.
    const std::string n = number(package_.next_drawing++);
    xml += "<w:r>";
    write_run_properties(xml, run.style, package_.default_font);
    // The same extent is given to both the inline frame and the picture's transform, and the
    // aspect ratio is locked.
    xml += "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + extent +
           "/><wp:docPr id=\"" + n + "\" name=\"Picture " + n + "\" descr=\"" + escaped(attachment.file_name) +
           "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" +
           n + "\" name=\"" + name +
           "\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:embed=\"" +
           id +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " +
           extent +
           "/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing></w:r>";
}

}  // namespace lv::rich
