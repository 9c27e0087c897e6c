// Gathers the paragraphs of RTF table rows into tables. RTF has no table group: a row is a
// row definition (\trowd with one \cellx per cell), paragraphs marked as in the table (\intbl,
// nested ones with \itapN), \cell after each cell's last paragraph and \row at its end (\nestcell
// and \nestrow in nested tables). A paragraph outside every table ends the open tables.
#pragma once

#include "rich_text.h"

#include <vector>

namespace lv::rich {

// Tables nest at most this deep; deeper rows are read as rows of the deepest table.
constexpr int max_table_depth = 16;

struct RowDefinition {
    TableRow layout;      // the row's own properties; its cells are the definitions
    TableCell pending;    // the cell being defined: \cellx adds it to layout.cells
    Borders row_borders;  // \trbrdrt..: drawn where a cell has no border of its own
    Border inner_horizontal, inner_vertical;
};

class TableBuilder {
public:
    // The definition the next row at `depth` (1 the outermost) ends with.
    RowDefinition &definition(int depth);
    // A paragraph that ends inside the current cell at `depth`, or outside every table (0).
    void add_paragraph(Paragraph paragraph, int depth, std::vector<Block> &story);
    // The last paragraph of a cell: the cell ends with it.
    void end_cell(Paragraph paragraph, int depth, std::vector<Block> &story);
    void end_row(int depth, std::vector<Block> &story);
    // Ends every open table, nested ones into their cells and the outermost into `story`.
    void close(std::vector<Block> &story);
    bool open() const { return !levels_.empty(); }

private:
    struct Level {
        Table table;
        std::vector<TableCell> cells;    // the ended cells of the current row
        std::vector<Block> cell_blocks;  // the current cell's blocks so far
    };
    void open_to(int depth, std::vector<Block> &story);
    void close_innermost(std::vector<Block> &story);
    void finish_row(Level &level, const RowDefinition &definition);

    std::vector<Level> levels_;  // levels_[0] is the outermost open table
    std::vector<RowDefinition> definitions_;
};

}  // namespace lv::rich
