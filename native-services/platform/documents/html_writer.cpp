/*
 * Turns a rich-text Document into one HTML string with inline CSS, and records where each
 * picture's src value sits in it. write_html builds a PageWriter, which numbers the notes first
 * (footnotes 1, 2, ..., endnotes i, ii, ...), then writes the body, the footnote list and the
 * endnote list in that order. write_blocks walks paragraphs and tables. List paragraphs go through
 * a stack of open lists, which is closed at the next non-list block and at the end of the blocks;
 * table cells recurse into write_blocks with their own stack. Each run becomes text, a picture, a
 * page break or a note reference, wrapped in a span for its style and in a link when is_web_link
 * accepts the target.
 */
#include "html_writer.h"

#include "files/url_path.h"
#include "xml_escape.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lv::rich {
namespace {

// Each colour component is printed as two hex digits, so 7 characters plus the terminator fill the
// 8-byte buffer; (255, 0, 16) gives "#ff0010".
std::string css_color(const Color &color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    return text;
}

// Twips are twentieths of a point, and %g drops trailing zeros, so 240 gives "12pt" and 30 gives
// "1.5pt".
std::string points(int twips) {
    char text[32];
    std::snprintf(text, sizeof text, "%gpt", twips / 20.0);
    return text;
}

// A CSS string in single quotes: quotes, backslashes and line ends are escaped the CSS way
// (the attribute's own escaping follows).
std::string css_string(const std::string &text) {
    // O'Neil becomes 'O\'Neil'. A control byte becomes a hex escape ended by a space, which CSS
    // takes as the end of the escape, so a tab (0x09) becomes "\9 ".
    std::string out = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%x ", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Subtracts greedily from the largest numeral down: 14 takes "x" and then "iv", giving "xiv". Zero
// or a negative value gives an empty string. The lowercase output matches the type="i" endnote
// list.
std::string roman(int value) {
    static const std::pair<int, const char *> numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                            {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                            {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                            {1, "i"}};
    std::string out;
    for (const auto &[amount, text] : numerals) {
        for (; value >= amount; value -= amount) out += text;
    }
    return out;
}

// Margins are written in CSS order: top, right, bottom, left. A list item gets a left margin of 0
// and no text-indent, so its indentation comes only from the list nesting.
std::string paragraph_css(const ParagraphStyle &style, bool list_item) {
    // Indexed by the Alignment value, so this order must follow that enum.
    static const char *const alignments[] = {"left", "center", "right", "justify"};
    std::string css = list_item ? "margin:" + points(style.space_before) + " " + points(style.right_indent) + " " +
                                      points(style.space_after) + " 0;"
                                : "margin:" + points(style.space_before) + " " + points(style.right_indent) + " " +
                                      points(style.space_after) + " " + points(style.left_indent) + ";";
    if (style.alignment != Alignment::left)
        css += std::string("text-align:") + alignments[static_cast<int>(style.alignment)] + ";";
    if (style.first_line_indent && !list_item) css += "text-indent:" + points(style.first_line_indent) + ";";
    if (style.page_break_before) css += "break-before:page;";
    return css;
}

// Half-points are halved to points, so 21 gives font-size:10.5pt; a size of 0 or less keeps the
// page default. Underline and strike-through share one text-decoration declaration, because a
// second one would replace the first.
std::string run_css(const CharacterStyle &style) {
    std::string css;
    if (!style.font_family.empty()) css += "font-family:" + css_string(style.font_family) + ";";
    if (style.size_half_points > 0) {
        char size[32];
        std::snprintf(size, sizeof size, "font-size:%gpt;", style.size_half_points / 2.0);
        css += size;
    }
    if (style.bold) css += "font-weight:bold;";
    if (style.italic) css += "font-style:italic;";
    if (style.caps) css += "text-transform:uppercase;";
    if (style.small_caps) css += "font-variant:small-caps;";
    if (style.underline && style.strike_through) css += "text-decoration:underline line-through;";
    else if (style.underline) css += "text-decoration:underline;";
    else if (style.strike_through) css += "text-decoration:line-through;";
    if (style.vertical == VerticalPosition::superscript) css += "vertical-align:super;font-size:smaller;";
    if (style.vertical == VerticalPosition::subscript) css += "vertical-align:sub;font-size:smaller;";
    if (style.foreground) css += "color:" + css_color(*style.foreground) + ";";
    if (style.background) css += "background-color:" + css_color(*style.background) + ";";
    return css;
}

std::string border_css(const char *side, const Border &border) {
    if (border.style == BorderStyle::none) return {};
    // Indexed by the BorderStyle value, so this order must follow that enum; a none border has
    // already returned.
    static const char *const styles[] = {"none", "solid", "solid", "double", "dotted", "dashed"};
    // A double border is widened to at least 60 twips (3pt), and every border to at least 1 twip
    // (0.05pt). A border without a colour is drawn black.
    const int twips = border.style == BorderStyle::double_line ? std::max(border.width, 60) : border.width;
    return std::string("border-") + side + ":" + points(std::max(twips, 1)) + " " +
           styles[static_cast<int>(border.style)] + " " + (border.color ? css_color(*border.color) : "#000000") + ";";
}

// Ordinary characters gather in piece and are escaped together. A line end becomes <br> and a tab
// becomes a preformatted span, so neither collapses into a blank as HTML whitespace would.
void write_text(std::string &html, const std::string &text) {
    std::string piece;
    for (char c : text) {
        if (c == '\n') {
            append_xml_escaped(html, piece);
            piece.clear();
            html += "<br>";
        } else if (c == '\t') {
            append_xml_escaped(html, piece);
            piece.clear();
            html += "<span style=\"white-space:pre\">\t</span>";
        } else {
            piece += c;
        }
    }
    append_xml_escaped(html, piece);
}

class PageWriter {
public:
    // Labels are fixed up front in document order and counted separately per kind: notes footnote,
    // endnote, footnote get "1", "i", "2".
    explicit PageWriter(const Document &document) : document_(document) {
        int footnotes = 0, endnotes = 0;
        for (const Note &note : document.notes) {
            labels_.push_back(note.kind == NoteKind::footnote ? std::to_string(++footnotes) : roman(++endnotes));
        }
    }

    // The page is moved out, so one writer yields one page; write_html builds a fresh writer for
    // each call.
    HtmlPage page() {
        page_.html =
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title></title>\n"
            "<style>p,li{font-family:'Helvetica';font-size:12pt;}td{vertical-align:top;}</style>\n"
            "</head>\n<body>\n";
        write_blocks(document_.body);
        write_notes(NoteKind::footnote);
        write_notes(NoteKind::endnote);
        page_.html += "</body>\n</html>\n";
        return std::move(page_);
    }

private:
    // One open <ul> or <ol> with its list and level. Its last <li> stays open until the next item
    // or close_lists ends it.
    struct OpenList {
        int list = -1;
        int level = 0;
        const char *tag = "ul";
    };

    std::string &html() { return page_.html; }

    // A paragraph whose list index lies outside document.lists is written as a plain paragraph.
    // Each call has its own stack, so lists inside a table cell are closed within that cell.
    void write_blocks(const std::vector<Block> &blocks) {
        std::vector<OpenList> lists;
        for (const Block &block : blocks) {
            const Paragraph *paragraph = paragraph_of(block);
            if (paragraph && paragraph->style.list >= 0 &&
                static_cast<std::size_t>(paragraph->style.list) < document_.lists.size()) {
                write_list_item(lists, *paragraph);
                continue;
            }
            close_lists(lists, 0);
            if (paragraph) write_paragraph(*paragraph);
            else write_table(*table_of(block));
        }
        close_lists(lists, 0);
    }

    // Lists nest by level: an item of a deeper level opens a list inside the open item.
    void write_list_item(std::vector<OpenList> &lists, const Paragraph &paragraph) {
        // Trace for levels 0, 1, 0 of one list. The first item opens a list and an item. The
        // second opens a nested list inside that item. The third closes the nested list with its
        // item, ends the outer item with </li> and starts a new one. An item of the same level
        // from another list closes the open list and opens a new one.
        const int list = paragraph.style.list, level = paragraph.style.list_level;
        while (!lists.empty() &&
               (lists.back().level > level || (lists.back().level == level && lists.back().list != list)))
            close_lists(lists, lists.size() - 1);
        if (!lists.empty() && lists.back().level == level) {
            html() += "</li>\n";
        } else {
            // A bullet list stays a plain <ul>, and a list without numbers hides its marker. Every
            // other format becomes an <ol> whose type comes from the table below.
            const ListLevel &format = document_.lists[list].levels[level];
            OpenList opened{list, level, "ul"};
            std::string attributes;
            switch (format.format) {
            case NumberFormat::bullet: break;
            case NumberFormat::none: attributes = " style=\"list-style-type:none\""; break;
            default: {
                // Indexed by the NumberFormat value, so this order must follow that enum.
                static const char *const types[] = {"1", "I", "i", "A", "a", "1", "1", "1", "1"};
                opened.tag = "ol";
                attributes = std::string(" type=\"") + types[static_cast<int>(format.format)] + "\"";
                // start is written only when it differs from 1, which is the HTML default.
                if (format.start != 1) attributes += " start=\"" + std::to_string(format.start) + "\"";
            }
            }
            html() += std::string("<") + opened.tag + attributes + ">\n";
            lists.push_back(opened);
        }
        html() += "<li" + direction(paragraph.style) + " style=\"" + paragraph_css(paragraph.style, true) + "\">";
        write_runs(paragraph);
    }

    // Closes the innermost lists, each with its open item, until keep lists remain; keep 0 closes
    // them all.
    void close_lists(std::vector<OpenList> &lists, std::size_t keep) {
        while (lists.size() > keep) {
            html() += std::string("</li>\n</") + lists.back().tag + ">\n";
            lists.pop_back();
        }
    }

    static std::string direction(const ParagraphStyle &style) { return style.right_to_left ? " dir=\"rtl\"" : ""; }

    void write_paragraph(const Paragraph &paragraph) {
        html() += "<p" + direction(paragraph.style) + " style=\"" + paragraph_css(paragraph.style, false) + "\">";
        // A paragraph with no runs, or with only hidden runs, gets a <br> so it still takes up a
        // line instead of collapsing.
        const bool shows_something = std::any_of(paragraph.runs.begin(), paragraph.runs.end(),
                                                 [](const Run &run) { return !run.style.hidden; });
        if (!shows_something) html() += "<br>";
        write_runs(paragraph);
        html() += "</p>\n";
    }

    void write_runs(const Paragraph &paragraph) {
        for (const Run &run : paragraph.runs) {
            if (!run.style.hidden) write_run(run);
        }
    }

    void write_table(const Table &table) {
        // Column numbers come from table_grid and grid_column over the cell edges; a cell spans
        // the difference between the columns at its right and left edges.
        const std::vector<int> grid = table_grid(table);
        auto column = [&](int edge) { return grid_column(grid, edge); };

        const TableRow &first = table.rows.front();
        // Placement comes from the first row only. A left-aligned table is offset by that row's
        // left edge plus its cell margin.
        std::string css = "border-collapse:collapse;";
        if (first.alignment == Alignment::center) css += "margin-left:auto;margin-right:auto;";
        else if (first.alignment == Alignment::right) css += "margin-left:auto;";
        else css += "margin-left:" + points(first.left_edge + first.cell_margin) + ";";
        html() += std::string("<table") + (first.right_to_left ? " dir=\"rtl\"" : "") + " style=\"" + css + "\">\n";
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const TableRow &row = table.rows[r];
            html() += "<tr";
            // Height 0 writes no height. The sign is dropped, so both -300 and 300 give 15pt.
            if (row.height != 0) html() += " style=\"height:" + points(std::abs(row.height)) + "\"";
            html() += ">";
            // A row that starts right of the grid's first column gets an empty cell spanning the
            // columns before it.
            if (const auto before = column(row.left_edge); before > 0)
                html() += "<td colspan=\"" + std::to_string(before) + "\"></td>";
            int left = row.left_edge;
            for (const TableCell &cell : row.cells) {
                const int cell_left = left, width = cell.right_edge - left;
                const auto span = column(cell.right_edge) - column(cell_left);
                // Advanced before the skip below, so the cells after a merged one keep their
                // columns.
                left = cell.right_edge;
                if (cell.vertical_merge == Merge::rest) continue;  // covered by the cell above
                const char *tag = row.header ? "th" : "td";
                html() += std::string("<") + tag;
                if (span > 1) html() += " colspan=\"" + std::to_string(span) + "\"";
                if (cell.vertical_merge == Merge::first) {
                    const int rows = merged_rows(table, r, cell_left);
                    if (rows > 1) html() += " rowspan=\"" + std::to_string(rows) + "\"";
                }
                std::string cell_css = "width:" + points(width) + ";padding:0 " + points(row.cell_margin) + ";";
                cell_css += border_css("top", cell.borders.top) + border_css("left", cell.borders.left) +
                            border_css("bottom", cell.borders.bottom) + border_css("right", cell.borders.right);
                if (cell.shading) cell_css += "background-color:" + css_color(*cell.shading) + ";";
                if (cell.vertical_alignment == CellAlignment::center) cell_css += "vertical-align:middle;";
                if (cell.vertical_alignment == CellAlignment::bottom) cell_css += "vertical-align:bottom;";
                // Header rows use <th> but are styled like ordinary cells, undoing the bold and
                // centring that browsers give to th.
                if (row.header) cell_css += "font-weight:normal;text-align:left;";
                html() += " style=\"" + cell_css + "\">";
                write_blocks(cell.blocks);
                html() += std::string("</") + tag + ">";
            }
            html() += "</tr>\n";
        }
        html() += "</table>\n";
    }

    // How many rows a merged range spans that starts in row `first` at the edge `left_edge`.
    static int merged_rows(const Table &table, std::size_t first, int left_edge) {
        // Counts the first row, then each following row with a Merge::rest cell at the same left
        // edge, stopping at the first row without one. rows is incremented only after a row
        // continues, so the first row plus two continuing rows gives 3.
        int rows = 1;
        for (std::size_t r = first + 1; r < table.rows.size(); ++r, ++rows) {
            const TableRow &row = table.rows[r];
            int left = row.left_edge;
            bool continues = false;
            for (const TableCell &cell : row.cells) {
                continues = continues || (left == left_edge && cell.vertical_merge == Merge::rest);
                left = cell.right_edge;
            }
            if (!continues) break;
        }
        return rows;
    }

    void write_run(const Run &run) {
        // The link wraps the styled span. A target that is_web_link refuses keeps its text but
        // gets no anchor.
        const bool link = !run.style.link.empty() && is_web_link(run.style.link);
        const std::string css = run_css(run.style);
        if (link) {
            html() += "<a href=\"";
            append_xml_escaped(html(), run.style.link);
            html() += "\">";
        }
        if (!css.empty()) html() += "<span style=\"" + css + "\">";
        switch (run.kind) {
        case RunKind::text: write_text(html(), run.text); break;
        case RunKind::picture: write_picture(run.index); break;
        case RunKind::page_break: html() += "<span style=\"display:block;break-before:page\"></span>"; break;
        case RunKind::note_reference:
            // The ids use the note's position in document.notes plus one, the same numbers
            // write_notes gives its items, so the reference and the note link to each other. An
            // index outside the notes writes nothing.
            if (run.index >= 0 && static_cast<std::size_t>(run.index) < labels_.size()) {
                const std::string n = std::to_string(run.index + 1);
                html() += "<sup><a href=\"#nota-" + n + "\" id=\"ref-" + n + "\">" + labels_[run.index] + "</a></sup>";
            }
            break;
        case RunKind::note_mark: break;  // the note's number stands before it in the list
        }
        if (!css.empty()) html() += "</span>";
        if (link) html() += "</a>";
    }

    void write_picture(int index) {
        // at() throws std::out_of_range for an index outside the attachments.
        const Attachment &attachment = document_.attachments.at(static_cast<std::size_t>(index));
        html() += "<img src=\"";
        // The reference stays exactly "file:///" + the encoded name, unescaped: '"', '<' and '>'
        // are percent-encoded, and a bare '&' that forms no character reference reads as itself.
        const std::string source = "file:///" + percent_encode_url_path(attachment.file_name);
        // The offset is taken before the source is appended, so it points at the first character
        // of the src value, and length covers exactly the unescaped reference.
        page_.images.push_back(HtmlImage{html().size(), source.size(), index});
        html() += source + "\" alt=\"";
        append_xml_escaped(html(), attachment.file_name);
        html() += "\"";
        if (attachment.width > 0 && attachment.height > 0)
            html() += " style=\"width:" + points(attachment.width) + ";height:" + points(attachment.height) + "\"";
        html() += ">";
    }

    // Writes one <ol> for the notes of one kind, opened only when the first such note appears;
    // each item ends with a link back to its reference.
    void write_notes(NoteKind kind) {
        bool opened = false;
        for (std::size_t i = 0; i < document_.notes.size(); ++i) {
            const Note &note = document_.notes[i];
            if (note.kind != kind) continue;
            if (!opened) {
                html() += kind == NoteKind::footnote ? "<hr>\n<ol class=\"notas\">\n"
                                                     : "<hr>\n<ol class=\"notas-finais\" type=\"i\">\n";
                opened = true;
            }
            // Numbered by position among all notes, not within the kind, to match the ids that
            // write_run gives the references.
            const std::string n = std::to_string(i + 1);
            html() += "<li id=\"nota-" + n + "\">";
            write_blocks(note.blocks);
            html() += "<a href=\"#ref-" + n + "\">\xE2\x86\xA9</a></li>\n";
        }
        if (opened) html() += "</ol>\n";
    }

    const Document &document_;
    std::vector<std::string> labels_;  // each note's number as its reference shows it
    HtmlPage page_;
};

}  // namespace

bool is_web_link(const std::string &target) {
    // Browsers drop tabs and line ends anywhere in a URL and blanks at its ends before they
    // read the scheme.
    std::string url;
    // Tabs and line ends are removed wherever they stand, so "java\tscript:" reads as
    // "javascript:".
    for (const char c : target) {
        if (c != '\t' && c != '\n' && c != '\r') url += c;
    }
    // Leading bytes up to 0x20 (blanks and control bytes) are skipped. An empty or all-blank
    // target is no link.
    const auto first = std::find_if(url.begin(), url.end(), [](unsigned char c) { return c > 0x20; });
    if (first == url.end()) return false;
    url.erase(url.begin(), first);
    if (url[0] == '#') return true;
    const std::size_t colon = url.find(':');
    const std::size_t path = url.find_first_of("/?#");
    // A colon after a '/', '?' or '#' belongs to a path, so "a/b:c" and "page.html" both count as
    // relative and pass.
    if (colon == std::string::npos || (path != std::string::npos && path < colon)) return true;  // relative
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "ftp";
}

HtmlPage write_html(const Document &document) { return PageWriter(document).page(); }

}  // namespace lv::rich
