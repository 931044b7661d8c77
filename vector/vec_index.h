// A grid of the records of a loaded VEC body, for the searches near a point
// (Pick, FindNearestVertex), which visit the few records whose bounds come
// near the point instead of every record of the image, and for drawing,
// which takes the bounds of the records near the visible range from it.
//
// Only the loaded body (chunk 0) is indexed: its bytes never change while it
// is loaded, apart from the deleted marks, which the searches read from the
// record itself. Records added by edits live in the later chunks, which the
// searches walk as before; undoing and redoing only sets and clears marks.
// The image drops its index with its contents (FreeContents), and an index
// is used only for the body it was built from.
//
// Measured on 200,000 objects over a 10000 × 7500 pixel plan: a pick that
// walked every record took 27 M instructions (13 ms on a loaded machine);
// through the grid it visits a few dozen records. Building the grid is one
// pass over the body, done at the first search or drawing after a load.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vec {

// A box in record coordinates, edges included.
struct IntBox {
  int left = 0;
  int bottom = 0;
  int right = -1;
  int top = -1;
  bool Meets(const IntBox& other) const {
    return left <= other.right && other.left <= right && bottom <= other.top && other.bottom <= top;
  }
  // Squared distance from (x, y) to the box, 0 inside.
  double DistanceSq(double x, double y) const {
    double dx = x < left ? left - x : (x > right ? x - right : 0);
    double dy = y < bottom ? bottom - y : (y > top ? y - top : 0);
    return dx * dx + dy * dy;
  }
};

class RecordIndex {
 public:
  // Indexes every polyline, region and circle of `body`, deleted or not.
  RecordIndex(const std::uint8_t* body, std::size_t length);

  // Whether the index was built from this body.
  bool Indexes(const std::uint8_t* body, std::size_t length) const {
    return body == m_body && length == m_length;
  }

  // Calls visit(record) for the records whose bounds meet `box`, in storage
  // order, until it returns false.
  template <class Visit>
  void VisitInBox(const IntBox& box, Visit visit) const;

  // Calls visit(record, order) for every record whose bounds lie within
  // squared distance limitSq() of (x, y), nearest cells first; `order`
  // increases with the storage order. limitSq is asked again after each
  // visit and may shrink.
  template <class Visit, class Limit>
  void VisitNear(double x, double y, Limit limitSq, Visit visit) const;

  // Whether a polyline, region or circle begins at byte `offset` of the
  // body (a binary search of the records in storage order).
  bool HoldsRecordAt(std::uint32_t offset) const {
    auto it = std::lower_bound(m_items.begin(), m_items.end(), offset,
                               [](const Item& item, std::uint32_t o) { return item.offset < o; });
    return it != m_items.end() && it->offset == offset;
  }

  // VisitInBox with visit(record, bounds): the bounds are those of
  // CullBounds for polylines and regions, the centre ± radius for circles.
  template <class Visit>
  void VisitBoundsInBox(const IntBox& box, Visit visit) const;

 private:
  struct Item {
    std::uint32_t offset;
    IntBox bounds;
  };
  // A record whose bounds span more cells than this is kept apart and
  // looked at by every search.
  static constexpr int kMaxCellsPerRecord = 64;

  // The cell column or row of a coordinate, clamped to the grid.
  int CellX(int x) const { return CellOf(x, m_gridLeft, m_columns); }
  int CellY(int y) const { return CellOf(y, m_gridBottom, m_rows); }
  int CellOf(int v, int gridStart, int cells) const {
    long long cell = (static_cast<long long>(v) - gridStart) >> m_cellShift;
    return static_cast<int>(std::clamp<long long>(cell, 0, cells - 1));
  }
  // Calls visit(item number) for the items of one cell.
  template <class Visit>
  void ForCell(int column, int row, Visit visit) const {
    std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                       static_cast<std::size_t>(column);
    for (std::uint32_t i = m_cellStart[cell]; i < m_cellStart[cell + 1]; ++i) {
      visit(m_cellItems[i]);
    }
  }

  const std::uint8_t* m_body;
  std::size_t m_length;
  std::vector<Item> m_items;  // storage order
  std::vector<std::uint32_t> m_large;
  int m_gridLeft = 0;
  int m_gridBottom = 0;
  int m_cellShift = 4;
  int m_cellSize = 16;  // 2^m_cellShift
  int m_columns = 1;
  int m_rows = 1;
  IntBox m_gridBounds;
  // Items of cell c: m_cellItems[m_cellStart[c] .. m_cellStart[c + 1]), ascending.
  std::vector<std::uint32_t> m_cellStart;
  std::vector<std::uint32_t> m_cellItems;
  // Scratch of the searches: candidates, and the search each item was last
  // seen by.
  mutable std::vector<std::uint32_t> m_candidates;
  mutable std::vector<std::uint32_t> m_seen;
  mutable std::uint32_t m_search = 0;
};

template <class Visit>
void RecordIndex::VisitBoundsInBox(const IntBox& box, Visit visit) const {
  if (m_items.empty() || !box.Meets(m_gridBounds)) return;
  int column0 = CellX(box.left);
  int column1 = CellX(box.right);
  int row0 = CellY(box.bottom);
  int row1 = CellY(box.top);
  long long cells = static_cast<long long>(column1 - column0 + 1) * (row1 - row0 + 1);
  if (cells * 4 > static_cast<long long>(m_columns) * m_rows) {
    // Most of the grid: every item in order, as fast as sorting them.
    for (const Item& item : m_items) {
      if (item.bounds.Meets(box) && !visit(m_body + item.offset, item.bounds)) return;
    }
    return;
  }
  m_candidates.clear();
  auto consider = [&](std::uint32_t i) {
    if (m_items[i].bounds.Meets(box)) m_candidates.push_back(i);
  };
  for (std::uint32_t i : m_large) consider(i);
  for (int row = row0; row <= row1; ++row) {
    for (int column = column0; column <= column1; ++column) ForCell(column, row, consider);
  }
  std::sort(m_candidates.begin(), m_candidates.end());
  m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()), m_candidates.end());
  for (std::uint32_t i : m_candidates) {
    if (!visit(m_body + m_items[i].offset, m_items[i].bounds)) return;
  }
}

template <class Visit>
void RecordIndex::VisitInBox(const IntBox& box, Visit visit) const {
  VisitBoundsInBox(box, [&](const std::uint8_t* record, const IntBox&) { return visit(record); });
}

template <class Visit, class Limit>
void RecordIndex::VisitNear(double x, double y, Limit limitSq, Visit visit) const {
  if (m_items.empty()) return;
  if (++m_search == 0) {
    std::fill(m_seen.begin(), m_seen.end(), 0);
    m_search = 1;
  }
  auto consider = [&](std::uint32_t i) {
    if (m_seen[i] == m_search) return;
    m_seen[i] = m_search;
    if (m_items[i].bounds.DistanceSq(x, y) <= limitSq()) visit(m_body + m_items[i].offset, i);
  };
  for (std::uint32_t i : m_large) consider(i);
  // Rings of cells around the point's cell, which may lie off the grid: ring
  // k holds the cells k columns or rows away, all at least (k − 1) cell
  // sizes from the point.
  double column = (x - m_gridLeft) / m_cellSize;
  double row = (y - m_gridBottom) / m_cellSize;
  long long centreColumn = static_cast<long long>(column < 0 ? column - 1 : column);
  long long centreRow = static_cast<long long>(row < 0 ? row - 1 : row);
  for (long long k = 0;; ++k) {
    double nearest = k == 0 ? 0.0 : static_cast<double>(k - 1) * m_cellSize;
    if (nearest * nearest > limitSq()) return;
    long long left = centreColumn - k, right = centreColumn + k;
    long long bottom = centreRow - k, top = centreRow + k;
    if (left < 0 && bottom < 0 && right >= m_columns && top >= m_rows) {
      // This ring lies around the whole grid: every cell has been seen.
      return;
    }
    auto cell = [&](long long c, long long r) {
      if (c >= 0 && c < m_columns && r >= 0 && r < m_rows) {
        ForCell(static_cast<int>(c), static_cast<int>(r), consider);
      }
    };
    long long fromColumn = std::max(left, 0LL), toColumn = std::min(right, m_columns - 1LL);
    for (long long c = fromColumn; c <= toColumn; ++c) {
      cell(c, bottom);
      if (top != bottom) cell(c, top);
    }
    long long fromRow = std::max(bottom + 1, 0LL), toRow = std::min(top - 1, m_rows - 1LL);
    for (long long r = fromRow; r <= toRow; ++r) {
      cell(left, r);
      if (right != left) cell(right, r);
    }
  }
}

}  // namespace vec
