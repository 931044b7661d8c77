// Building the grid of a loaded VEC body.
#include "vector/vec_index.h"

#include "vector/vec_record.h"
#include "vector/vec_shape.h"

namespace vec {
namespace {

// Bounds that no point of a record's geometry leaves: its vertices, each arc
// widened by ArcReach, a circle's centre ± radius; empty for a record of any
// other kind. Returns the byte after the record.
const std::uint8_t* ReachOfRecord(const std::uint8_t* record, IntBox& box) {
  std::uint8_t kind = KindOf(record[0]);
  if (IsCircleKind(kind)) {
    CircleFields circle = DecodeCircle(record);
    box = {circle.centreX - circle.radius, circle.centreY - circle.radius,
           circle.centreX + circle.radius, circle.centreY + circle.radius};
    return record + kCircleRecordLength;
  }
  box = IntBox{};
  if (!IsPolylineKind(kind)) return record + RecordLength(record);
  const std::uint8_t* p = record + 2;
  if (*p == kEnd) return p + 1;
  Entry entry;
  p = ReadEntry(p, entry);
  box = {entry.x, entry.y, entry.x, entry.y};
  int fromX = entry.x;
  int fromY = entry.y;
  while (*p != kEnd) {
    p = ReadEntry(p, entry);
    int reach = entry.IsArc() ? ArcReach(fromX, fromY, entry) : 0;
    box.left = std::min(box.left, std::min(fromX, entry.x) - reach);
    box.right = std::max(box.right, std::max(fromX, entry.x) + reach);
    box.bottom = std::min(box.bottom, std::min(fromY, entry.y) - reach);
    box.top = std::max(box.top, std::max(fromY, entry.y) + reach);
    fromX = entry.x;
    fromY = entry.y;
  }
  return p + 1;
}

}  // namespace

RecordIndex::RecordIndex(const std::uint8_t* body, std::size_t length)
    : m_body(body), m_length(length) {
  const std::uint8_t* end = body + length;
  for (const std::uint8_t* record = body; record < end;) {
    IntBox bounds;
    const std::uint8_t* next = ReachOfRecord(record, bounds);
    if (bounds.left <= bounds.right) {
      if (m_items.empty()) m_gridBounds = bounds;
      m_gridBounds = {
          std::min(m_gridBounds.left, bounds.left), std::min(m_gridBounds.bottom, bounds.bottom),
          std::max(m_gridBounds.right, bounds.right), std::max(m_gridBounds.top, bounds.top)};
      m_items.push_back({static_cast<std::uint32_t>(record - body), bounds});
    }
    record = next;
  }
  m_seen.assign(m_items.size(), 0);
  if (m_items.empty()) return;

  // Square cells of a power of two, the smallest from 16 up that keeps the
  // cells at most an eighth as many as the records and at most 2048 a side.
  // For the 200,000 objects of a plan: cells of 128 units, each record in
  // about three, a build in 20 ms; cells half as wide took a fifth off a
  // search of about 10 µs and made the build 34 ms.
  long long width = static_cast<long long>(m_gridBounds.right) - m_gridBounds.left + 1;
  long long height = static_cast<long long>(m_gridBounds.top) - m_gridBounds.bottom + 1;
  auto cellsAt = [&](int shift) {
    long long columns = ((width - 1) >> shift) + 1;
    long long rows = ((height - 1) >> shift) + 1;
    return std::pair(columns, rows);
  };
  while (true) {
    auto [columns, rows] = cellsAt(m_cellShift);
    if ((columns * rows <= static_cast<long long>(m_items.size()) / 8 + 1 && columns <= 2048 &&
         rows <= 2048) ||
        m_cellShift >= 30) {
      m_columns = static_cast<int>(columns);
      m_rows = static_cast<int>(rows);
      break;
    }
    ++m_cellShift;
  }
  m_cellSize = 1 << m_cellShift;
  m_gridLeft = m_gridBounds.left;
  m_gridBottom = m_gridBounds.bottom;

  // Two passes over the items: count each cell's items, then place them,
  // so that every cell lists its items in storage order.
  struct Span {
    int column0, column1, row0, row1;
  };
  std::vector<Span> spans(m_items.size());
  std::size_t cellCount = static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows);
  m_cellStart.assign(cellCount + 1, 0);
  auto cellOf = [&](int column, int row) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
           static_cast<std::size_t>(column);
  };
  for (std::uint32_t i = 0; i < m_items.size(); ++i) {
    const IntBox& b = m_items[i].bounds;
    Span& span = spans[i];
    span = {CellX(b.left), CellX(b.right), CellY(b.bottom), CellY(b.top)};
    if ((span.column1 - span.column0 + 1) * (span.row1 - span.row0 + 1) > kMaxCellsPerRecord) {
      m_large.push_back(i);
      span.column1 = span.column0 - 1;  // in no cell
      continue;
    }
    for (int row = span.row0; row <= span.row1; ++row) {
      for (int column = span.column0; column <= span.column1; ++column) {
        ++m_cellStart[cellOf(column, row) + 1];
      }
    }
  }
  for (std::size_t cell = 0; cell < cellCount; ++cell) m_cellStart[cell + 1] += m_cellStart[cell];
  m_cellItems.resize(m_cellStart[cellCount]);
  std::vector<std::uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
  for (std::uint32_t i = 0; i < m_items.size(); ++i) {
    const Span& span = spans[i];
    for (int row = span.row0; row <= span.row1; ++row) {
      for (int column = span.column0; column <= span.column1; ++column) {
        m_cellItems[fill[cellOf(column, row)]++] = i;
      }
    }
  }
}

}  // namespace vec
