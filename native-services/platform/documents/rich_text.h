// The rich-text document model shared by the readers (RTF, RTFD, plain text) and the writers
// (DOCX, HTML). Lengths are in twips (1/20 point) and font sizes in half-points, the units both
// RTF and WordprocessingML use, so nothing is rounded on the way through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lv::rich {

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Color &) const = default;
};

enum class VerticalPosition { baseline, superscript, subscript };

struct CharacterStyle {
    std::string font_family;   // empty: the document default
    int size_half_points = 0;  // 0: the document default
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_through = false;
    bool caps = false;  // shown in capitals, stored as typed
    bool small_caps = false;
    bool hidden = false;  // kept in the document, never shown
    VerticalPosition vertical = VerticalPosition::baseline;
    std::optional<Color> foreground;
    std::optional<Color> background;
    std::string link;  // target URL, empty when the run is no link
    bool operator==(const CharacterStyle &) const = default;
};

enum class Alignment { left, center, right, justified };
enum class TabKind { left, center, right, decimal };

struct TabStop {
    int position = 0;  // twips from the left indent
    TabKind kind = TabKind::left;
    bool operator==(const TabStop &) const = default;
};

struct ParagraphStyle {
    Alignment alignment = Alignment::left;
    int left_indent = 0;
    int right_indent = 0;
    int first_line_indent = 0;  // negative: hanging
    int space_before = 0;
    int space_after = 0;
    std::vector<TabStop> tab_stops;
    bool right_to_left = false;
    bool page_break_before = false;
    int list = -1;       // index into Document::lists, -1 when the paragraph is no list item
    int list_level = 0;  // 0 to 8
    bool operator==(const ParagraphStyle &) const = default;
};

// A picture as the document stores it (PNG, JPEG, BMP, WMF, EMF, ... or, from RTFD, any file).
struct Attachment {
    std::string file_name;
    std::vector<std::uint8_t> bytes;
    int width = 0;  // size shown, in twips; 0: the picture's own
    int height = 0;
    // The same picture in another format, as its writer stored it for readers that cannot show
    // the first (Word's metafile beside an enhanced metafile); empty when there is none.
    std::vector<std::uint8_t> fallback;
};

enum class RunKind {
    text,
    picture,         // `index`: Document::attachments
    note_reference,  // the mark in the text that refers to a note; `index`: Document::notes
    note_mark,       // the note's own number, inside the note
    page_break,
};

// A stretch of text in one style, or one object. Text is UTF-8; '\t' is a tab and '\n' a line
// break inside the paragraph.
struct Run {
    CharacterStyle style;
    std::string text;
    RunKind kind = RunKind::text;
    int index = -1;
};

struct Paragraph {
    ParagraphStyle style;
    std::vector<Run> runs;
};

// --- tables -----------------------------------------------------------------------------------

enum class BorderStyle { none, single, thick, double_line, dotted, dashed };

struct Border {
    BorderStyle style = BorderStyle::none;
    int width = 0;  // twips
    std::optional<Color> color;
    bool operator==(const Border &) const = default;
};

struct Borders {
    Border top, left, bottom, right;
    bool operator==(const Borders &) const = default;
};

enum class CellAlignment { top, center, bottom };
enum class Merge { none, first, rest };  // a cell that starts a merged range, or is covered by one

struct Block;

struct TableCell {
    int right_edge = 0;  // twips from the margin
    Borders borders;
    std::optional<Color> shading;
    CellAlignment vertical_alignment = CellAlignment::top;
    Merge horizontal_merge = Merge::none;
    Merge vertical_merge = Merge::none;
    std::vector<Block> blocks;
};

struct TableRow {
    int left_edge = 0;  // twips from the margin
    Alignment alignment = Alignment::left;
    int height = 0;  // twips: positive at least, negative exactly, 0 automatic
    bool header = false;
    bool right_to_left = false;
    int cell_margin = 108;  // twips left and right inside each cell
    std::vector<TableCell> cells;
};

struct Table {
    std::vector<TableRow> rows;
};

// The column edges every row of a table is laid on: all rows' left edges and cell edges, in
// order, each once. A cell spans the columns between its left and right edges.
std::vector<int> table_grid(const Table &table);
// The grid column that starts at `edge`, one of the grid's.
long grid_column(const std::vector<int> &grid, int edge);

// What a story (the body, a note, a table cell) is made of.
struct Block {
    std::variant<Paragraph, Table> content;
};

// --- lists and notes ----------------------------------------------------------------------------

enum class NumberFormat {
    decimal,
    upper_roman,
    lower_roman,
    upper_letter,
    lower_letter,
    ordinal,
    decimal_zero,
    bullet,
    none
};

struct ListLevel {
    NumberFormat format = NumberFormat::decimal;
    int start = 1;
    std::string text = "%1.";  // the marker: "%N" stands for level N's number (1 to 9)
    std::string font;          // the marker's font, empty for the paragraph's
    Alignment alignment = Alignment::left;
    int left_indent = 0;
    int first_line_indent = 0;
    enum class Follow { tab, space, nothing } follow = Follow::tab;
};

struct List {
    std::vector<ListLevel> levels;  // nine, level 0 first
};

enum class NoteKind { footnote, endnote };

struct Note {
    NoteKind kind = NoteKind::footnote;
    std::vector<Block> blocks;
};

struct Document {
    std::vector<Block> body;
    std::vector<Attachment> attachments;
    std::vector<Note> notes;
    std::vector<List> lists;
};

// A document of unstyled text: one paragraph per line (LF, CR LF, CR or U+2029 end one),
// U+2028 a line break inside the paragraph.
Document plain_document(const std::string &utf8);

// The paragraph held by a block, or null for a table.
inline const Paragraph *paragraph_of(const Block &block) { return std::get_if<Paragraph>(&block.content); }
inline const Table *table_of(const Block &block) { return std::get_if<Table>(&block.content); }

}  // namespace lv::rich
