/*
 * Builds the numbering XML from the document's lists. Each list becomes an abstract numbering
 * numbered from 0 that holds its levels in order. Each list also gets a numbering instance
 * numbered from 1 that points back to it, so list i is referred to as numId i + 1 in the
 * paragraphs. Each level writes its start value, format, suffix, label text, label alignment,
 * indents and optional label font.
 */
#include "docx_numbering.h"

#include "xml_escape.h"

namespace lv::rich {
namespace {

// Indexed by the NumberFormat enumerator value, so the enumerators must keep this order.
const char *format_name(NumberFormat format) {
    static const char *const names[] = {"decimal", "upperRoman",  "lowerRoman", "upperLetter", "lowerLetter",
                                        "ordinal", "decimalZero", "bullet",     "none"};
    return names[static_cast<int>(format)];
}

void write_level(std::string &xml, int number, const ListLevel &level) {
    // Indexed by the level's alignment value; the fourth value is written as left as well.
    static const char *const alignments[] = {"left", "center", "right", "left"};
    static const char *const follows[] = {"tab", "space", "nothing"};
    xml += "<w:lvl w:ilvl=\"" + std::to_string(number) + "\"><w:start w:val=\"" + std::to_string(level.start) +
           "\"/><w:numFmt w:val=\"" + format_name(level.format) + "\"/>";
    // A tab after the label is the default, so w:suff is written only for space or nothing.
    if (level.follow != ListLevel::Follow::tab)
        xml += std::string("<w:suff w:val=\"") + follows[static_cast<int>(level.follow)] + "\"/>";
    xml += "<w:lvlText w:val=\"";
    append_xml_escaped(xml, level.text);
    xml += std::string("\"/><w:lvlJc w:val=\"") + alignments[static_cast<int>(level.alignment)] + "\"/>";
    xml += "<w:pPr><w:ind w:left=\"" + std::to_string(level.left_indent) + "\"";
    // A negative first-line indent is written as a hanging indent of its magnitude: -360 gives
    // w:hanging="360".
    if (level.first_line_indent < 0) xml += " w:hanging=\"" + std::to_string(-level.first_line_indent) + "\"";
    else xml += " w:firstLine=\"" + std::to_string(level.first_line_indent) + "\"";
    xml += "/></w:pPr>";
    if (!level.font.empty()) {
        std::string font;
        append_xml_escaped(font, level.font);
        xml += "<w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\"" + font +
               "\" w:hint=\"default\"/></w:rPr>";
    }
    xml += "</w:lvl>";
}

}  // namespace

std::string docx_numbering_part(const std::vector<List> &lists) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    for (std::size_t i = 0; i < lists.size(); ++i) {
        xml += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i) +
               "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
        // The level's position in the list is its ilvl, from 0.
        for (std::size_t level = 0; level < lists[i].levels.size(); ++level)
            write_level(xml, static_cast<int>(level), lists[i].levels[level]);
        xml += "</w:abstractNum>";
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Instance i + 1 points at abstract numbering i, matching the list + 1 numId that
        // paragraphs write.
        xml += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"" + std::to_string(i) +
               "\"/></w:num>";
    }
    xml += "</w:numbering>";
    return xml;
}

}  // namespace lv::rich
