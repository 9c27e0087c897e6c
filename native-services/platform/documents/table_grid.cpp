/*
 * Builds a table's column grid from the sorted, distinct row left edges and cell right edges, and
 * looks up an edge's column.
 */
#include "rich_text.h"

#include <algorithm>

namespace lv::rich {

std::vector<int> table_grid(const Table &table) {
    std::vector<int> edges;
    for (const TableRow &row : table.rows) {
        edges.push_back(row.left_edge);
        for (const TableCell &cell : row.cells) edges.push_back(cell.right_edge);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// Binary search for the first grid edge not below edge; an absent edge gets the next larger edge's
// index, or grid.size().
long grid_column(const std::vector<int> &grid, int edge) {
    return std::lower_bound(grid.begin(), grid.end(), edge) - grid.begin();
}

}  // namespace lv::rich
