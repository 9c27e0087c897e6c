#include "rtf_tables.h"

#include <algorithm>

namespace lv::rich {
namespace {

constexpr int max_cells_per_row = 256;
constexpr int max_table_width = 63360;  // twips: 44 inches, twice the widest page Word allows
constexpr int default_cell_width = 1440;

int clamp_depth(int depth) { return std::clamp(depth, 1, max_table_depth); }

// A border the cell does not draw itself comes from the row's: its outer borders on the outer
// cell sides, its inner ones between cells.
void inherit_borders(TableCell &cell, const RowDefinition &definition, bool first, bool last) {
    Borders &own = cell.borders;
    const Borders &row = definition.row_borders;
    if (own.top.style == BorderStyle::none) own.top = row.top;
    if (own.bottom.style == BorderStyle::none) own.bottom = row.bottom;
    if (own.left.style == BorderStyle::none) own.left = first ? row.left : definition.inner_vertical;
    if (own.right.style == BorderStyle::none) own.right = last ? row.right : definition.inner_vertical;
}

}  // namespace

RowDefinition &TableBuilder::definition(int depth) {
    depth = clamp_depth(depth);
    if (static_cast<int>(definitions_.size()) < depth) definitions_.resize(depth);
    return definitions_[depth - 1];
}

void TableBuilder::add_paragraph(Paragraph paragraph, int depth, std::vector<Block> &story) {
    if (depth <= 0) {
        close(story);
        story.push_back(Block{std::move(paragraph)});
        return;
    }
    open_to(depth, story);
    levels_.back().cell_blocks.push_back(Block{std::move(paragraph)});
}

void TableBuilder::end_cell(Paragraph paragraph, int depth, std::vector<Block> &story) {
    open_to(depth, story);
    Level &level = levels_.back();
    // "text\par\cell" as pandoc writes it: the cell mark after an ended paragraph adds no
    // empty paragraph of its own.
    if (!paragraph.runs.empty() || level.cell_blocks.empty() || table_of(level.cell_blocks.back()))
        level.cell_blocks.push_back(Block{std::move(paragraph)});
    TableCell cell;
    cell.blocks = std::move(level.cell_blocks);
    level.cell_blocks.clear();
    level.cells.push_back(std::move(cell));
}

void TableBuilder::end_row(int depth, std::vector<Block> &story) {
    depth = clamp_depth(depth);
    if (static_cast<int>(levels_.size()) < depth) return;  // a row mark with no cell before it
    while (static_cast<int>(levels_.size()) > depth) close_innermost(story);
    finish_row(levels_.back(), definition(depth));
}

void TableBuilder::close(std::vector<Block> &story) {
    while (!levels_.empty()) close_innermost(story);
}

void TableBuilder::open_to(int depth, std::vector<Block> &story) {
    depth = clamp_depth(depth);
    while (static_cast<int>(levels_.size()) > depth) close_innermost(story);
    while (static_cast<int>(levels_.size()) < depth) levels_.emplace_back();
}

void TableBuilder::close_innermost(std::vector<Block> &story) {
    Level &level = levels_.back();
    if (!level.cell_blocks.empty() || !level.cells.empty()) {
        finish_row(level, definition(static_cast<int>(levels_.size())));
    }
    Table table = std::move(level.table);
    levels_.pop_back();
    if (table.rows.empty()) return;
    std::vector<Block> &outer = levels_.empty() ? story : levels_.back().cell_blocks;
    outer.push_back(Block{std::move(table)});
}

// Pairs the row's cells with the definition's, joins horizontally merged cells into the cell
// that starts them and makes the cell edges rise from left to right.
void TableBuilder::finish_row(Level &level, const RowDefinition &definition) {
    if (!level.cell_blocks.empty()) {  // text after the last cell mark still belongs to the row
        TableCell cell;
        cell.blocks = std::move(level.cell_blocks);
        level.cell_blocks.clear();
        level.cells.push_back(std::move(cell));
    }
    TableRow row = definition.layout;
    row.cells.clear();
    row.left_edge = std::clamp(row.left_edge, -max_table_width, max_table_width);
    const std::vector<TableCell> &defined = definition.layout.cells;
    int edge = row.left_edge;
    for (std::size_t i = 0; i < level.cells.size(); ++i) {
        TableCell cell = i < defined.size() ? defined[i] : TableCell{};
        if (i >= defined.size()) cell.right_edge = edge + default_cell_width;
        cell.blocks = std::move(level.cells[i].blocks);
        cell.right_edge = std::clamp(cell.right_edge, edge + 1, std::max(edge + 1, max_table_width));
        edge = cell.right_edge;
        const bool joins = cell.horizontal_merge == Merge::rest && !row.cells.empty();
        if (joins || static_cast<int>(row.cells.size()) >= max_cells_per_row) {
            TableCell &first = row.cells.back();
            first.right_edge = cell.right_edge;
            first.borders.right = cell.borders.right;
            for (Block &block : cell.blocks) {  // what a covered cell holds is kept, after the first's
                const Paragraph *paragraph = paragraph_of(block);
                if (!paragraph || !paragraph->runs.empty()) first.blocks.push_back(std::move(block));
            }
            continue;
        }
        cell.horizontal_merge = Merge::none;
        row.cells.push_back(std::move(cell));
    }
    level.cells.clear();
    if (row.cells.empty()) return;
    for (std::size_t i = 0; i < row.cells.size(); ++i)
        inherit_borders(row.cells[i], definition, i == 0, i + 1 == row.cells.size());
    level.table.rows.push_back(std::move(row));
}

}  // namespace lv::rich
