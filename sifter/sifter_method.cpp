// The adaptive binarization: background, flattening, threshold, spots, edges
// and lines, each a pass linear in the pixels.
#include "sifter/sifter_method.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace sifter {
namespace {

constexpr std::uint8_t kInk = 0;
constexpr std::uint8_t kPaper = 255;

// --- Tunable numbers of the stages, each with its reason ---

// The background is estimated on a grid of square blocks (16 blocks across
// the averaging window) and interpolated between block centres: lighting and
// stains change over tens of pixels, so a finer grid buys nothing, and the
// grid keeps the window sums to a few operations per pixel whatever P2 is.
constexpr int kBlocksPerWindow = 16;
// A pixel counts as paper when it is at least this share of the window's
// mean: ink is darker than half the paper, the paper's texture and noise
// stay within a tenth, and a window full of strokes still has a mean above
// the paper's 0.8.
constexpr float kPaperShare = 0.8f;
// Fewer paper pixels than this share of a window leave its background to
// the neighbouring windows (the inside of a large filled area).
constexpr float kMinPaperShareOfWindow = 0.02f;
// A window whose paper mean is below this share of the brightest paper
// around it is ink, not paper (a filled area wider than the window found
// "paper" among its own pixels): it takes the brightest paper around it.
// Lighting changes by less than a third across one window even on a 3:1
// sheet, and stains darken by a quarter or so.
constexpr float kInkDominatedShare = 0.6f;

// No paper is darker than this: a scanner sees even the darkest corner of a
// sheet lit 3:1 at a third of white (85), under a stain about 65; a sheet
// darker than this everywhere is ink, not dark paper.
constexpr float kDarkestPaper = 48.0f;

// Objects by size across (pixels): small below 10, medium 10 … 40, large
// above 40. Lines by length: short below 10, medium 10 … 30, long 30 … 60,
// very long above 60.
constexpr int kSmallObjectLimit = 10;
constexpr int kLargeObjectLimit = 40;
constexpr int kShortLineLimit = 10;
constexpr int kMediumLineLimit = 30;
constexpr int kLongLineLimit = 60;
// At 0 % or 100 % the edge and line stages move the threshold by this share
// of the paper level: it reaches the blurred rim of a stroke and stays clear
// of the paper's texture even at 100 % (0.75 + 0.15 of the paper).
constexpr float kEdgeBand = 0.15f;
constexpr float kLineBand = 0.15f;
// Gaps bridged along a line at 100 %, pixels: a faded line breaks into dashes
// whose gaps are a few pixels; wider gaps are meant.
constexpr int kMaxBridgedGap = 3;

// --- Background ---

// The paper level of every block of the grid, interpolated between block
// centres for each pixel row.
class Background {
 public:
  // window == 0: white paper everywhere.
  Background(const GrayPicture& gray, int window);
  // The paper level at every pixel of row y (width values).
  void Row(std::uint32_t y, float* out) const;
  // The paper level at one pixel.
  float At(std::uint32_t x, std::uint32_t y) const;

 private:
  void SumBlocks(const GrayPicture& gray, const std::vector<float>* cutoff,
                 std::vector<std::uint32_t>& sums, std::vector<std::uint32_t>& counts) const;
  // Box sums over (2r + 1)² blocks of a grid of values.
  std::vector<std::uint64_t> BoxSums(const std::vector<std::uint32_t>& values) const;
  void FillInkDominated(std::vector<float>& level) const;

  std::uint32_t m_width = 0;
  std::uint32_t m_block = 1;
  std::uint32_t m_cols = 1, m_rows = 1;
  int m_radius = 0;
  bool m_flat = true;
  std::vector<float> m_level;  // per block
  std::vector<float> m_rowWeights;
  mutable std::vector<float> m_blockRow;
};

Background::Background(const GrayPicture& gray, int window) : m_width(gray.width) {
  if (window <= 0) return;
  m_flat = false;
  m_block = static_cast<std::uint32_t>(std::max(1, window / kBlocksPerWindow));
  m_cols = (gray.width + m_block - 1) / m_block;
  m_rows = (gray.height + m_block - 1) / m_block;
  m_radius = std::max(1, window / static_cast<int>(2 * m_block));
  const std::size_t blocks = std::size_t{m_cols} * m_rows;

  // Pass 1: the mean of every window.
  std::vector<std::uint32_t> sums(blocks), counts(blocks);
  SumBlocks(gray, nullptr, sums, counts);
  std::vector<std::uint64_t> windowSums = BoxSums(sums), windowCounts = BoxSums(counts);
  std::vector<float> cutoff(blocks);
  for (std::size_t i = 0; i < blocks; ++i)
    cutoff[i] = kPaperShare * static_cast<float>(windowSums[i]) /
                static_cast<float>(std::max<std::uint64_t>(1, windowCounts[i]));

  // Pass 2: the mean of the paper pixels of every window.
  std::vector<std::uint32_t> paperSums(blocks), paperCounts(blocks);
  SumBlocks(gray, &cutoff, paperSums, paperCounts);
  std::vector<std::uint64_t> windowPaper = BoxSums(paperSums);
  std::vector<std::uint64_t> windowPaperCount = BoxSums(paperCounts);
  m_level.assign(blocks, -1.0f);
  for (std::size_t i = 0; i < blocks; ++i) {
    const auto needed = static_cast<std::uint64_t>(
        kMinPaperShareOfWindow * static_cast<float>(windowCounts[i]) + 1.0f);
    if (windowPaperCount[i] >= needed)
      m_level[i] = static_cast<float>(windowPaper[i]) / static_cast<float>(windowPaperCount[i]);
  }
  FillInkDominated(m_level);
}

void Background::SumBlocks(const GrayPicture& gray, const std::vector<float>* cutoff,
                           std::vector<std::uint32_t>& sums,
                           std::vector<std::uint32_t>& counts) const {
  std::vector<std::uint8_t> rowCutoff(gray.width);
  for (std::uint32_t y = 0; y < gray.height; ++y) {
    const std::uint8_t* row = gray.pixels.data() + std::size_t{y} * gray.width;
    const std::size_t gridRow = std::size_t{y / m_block} * m_cols;
    if (cutoff) {
      for (std::uint32_t bx = 0; bx < m_cols; ++bx) {
        // Paper is v ≥ cutoff; as a byte compare, v > ⌈cutoff⌉ − 1.
        const float c = std::ceil((*cutoff)[gridRow + bx]);
        const auto limit = static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
        const std::uint32_t x0 = bx * m_block, x1 = std::min(gray.width, x0 + m_block);
        std::fill(rowCutoff.begin() + x0, rowCutoff.begin() + x1, limit);
      }
    }
    for (std::uint32_t bx = 0; bx < m_cols; ++bx) {
      const std::uint32_t x0 = bx * m_block, x1 = std::min(gray.width, x0 + m_block);
      std::uint32_t sum = 0, count = 0;
      if (cutoff) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          const std::uint32_t paper = row[x] >= rowCutoff[x] ? 1u : 0u;
          sum += row[x] * paper;
          count += paper;
        }
      } else {
        for (std::uint32_t x = x0; x < x1; ++x) sum += row[x];
        count = x1 - x0;
      }
      sums[gridRow + bx] += sum;
      counts[gridRow + bx] += count;
    }
  }
}

std::vector<std::uint64_t> Background::BoxSums(const std::vector<std::uint32_t>& values) const {
  const std::size_t stride = std::size_t{m_cols} + 1;
  std::vector<std::uint64_t> integral(stride * (std::size_t{m_rows} + 1), 0);
  for (std::uint32_t by = 0; by < m_rows; ++by) {
    std::uint64_t rowSum = 0;
    for (std::uint32_t bx = 0; bx < m_cols; ++bx) {
      rowSum += values[std::size_t{by} * m_cols + bx];
      integral[(by + 1) * stride + bx + 1] = integral[by * stride + bx + 1] + rowSum;
    }
  }
  std::vector<std::uint64_t> box(values.size());
  const auto r = static_cast<std::int64_t>(m_radius);
  for (std::uint32_t by = 0; by < m_rows; ++by) {
    const auto y0 = static_cast<std::size_t>(std::max<std::int64_t>(0, by - r));
    const auto y1 = static_cast<std::size_t>(std::min<std::int64_t>(m_rows, by + r + 1));
    for (std::uint32_t bx = 0; bx < m_cols; ++bx) {
      const auto x0 = static_cast<std::size_t>(std::max<std::int64_t>(0, bx - r));
      const auto x1 = static_cast<std::size_t>(std::min<std::int64_t>(m_cols, bx + r + 1));
      box[std::size_t{by} * m_cols + bx] = integral[y1 * stride + x1] - integral[y0 * stride + x1] -
                                           integral[y1 * stride + x0] + integral[y0 * stride + x0];
    }
  }
  return box;
}

void Background::FillInkDominated(std::vector<float>& level) const {
  // The brightest paper within the window around each block: a separable
  // maximum over the grid (unknown blocks are -1 and never win).
  const int r = m_radius;
  std::vector<float> across(level.size()), around(level.size());
  for (std::uint32_t by = 0; by < m_rows; ++by)
    for (std::uint32_t bx = 0; bx < m_cols; ++bx) {
      float best = -1.0f;
      const int x0 = std::max(0, static_cast<int>(bx) - r);
      const int x1 = std::min(static_cast<int>(m_cols) - 1, static_cast<int>(bx) + r);
      for (int x = x0; x <= x1; ++x)
        best = std::max(best, level[std::size_t{by} * m_cols + static_cast<std::size_t>(x)]);
      across[std::size_t{by} * m_cols + bx] = best;
    }
  for (std::uint32_t by = 0; by < m_rows; ++by)
    for (std::uint32_t bx = 0; bx < m_cols; ++bx) {
      float best = -1.0f;
      const int y0 = std::max(0, static_cast<int>(by) - r);
      const int y1 = std::min(static_cast<int>(m_rows) - 1, static_cast<int>(by) + r);
      for (int y = y0; y <= y1; ++y)
        best = std::max(best, across[static_cast<std::size_t>(y) * m_cols + bx]);
      around[std::size_t{by} * m_cols + bx] = best;
    }
  float brightest = *std::max_element(level.begin(), level.end());
  if (brightest < 0.0f) brightest = 255.0f;  // no paper at all: white paper
  for (std::size_t i = 0; i < level.size(); ++i) {
    const float neighbourhood = around[i] < 0.0f ? brightest : around[i];
    if (level[i] < kInkDominatedShare * neighbourhood) level[i] = neighbourhood;
    level[i] = std::max(level[i], kDarkestPaper);
  }
}

void Background::Row(std::uint32_t y, float* out) const {
  if (m_flat) {
    std::fill(out, out + m_width, 255.0f);
    return;
  }
  // Rows between two block centres blend the two block rows.
  const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(m_block) - 0.5f;
  const auto by0 =
      static_cast<std::uint32_t>(std::clamp(std::floor(fy), 0.0f, static_cast<float>(m_rows - 1)));
  const std::uint32_t by1 = std::min(by0 + 1, m_rows - 1);
  const float wy = std::clamp(fy - static_cast<float>(by0), 0.0f, 1.0f);
  m_blockRow.resize(m_cols);
  for (std::uint32_t bx = 0; bx < m_cols; ++bx)
    m_blockRow[bx] = m_level[std::size_t{by0} * m_cols + bx] * (1.0f - wy) +
                     m_level[std::size_t{by1} * m_cols + bx] * wy;
  const float half = static_cast<float>(m_block) / 2.0f;
  // Left of the first and right of the last block centre: flat.
  std::uint32_t x = 0;
  const auto firstCentre = static_cast<std::uint32_t>(half);
  for (; x < std::min(m_width, firstCentre); ++x) out[x] = m_blockRow[0];
  for (std::uint32_t bx = 0; bx + 1 < m_cols && x < m_width; ++bx) {
    const float a = m_blockRow[bx], step = (m_blockRow[bx + 1] - a) / static_cast<float>(m_block);
    const std::uint32_t end = std::min(m_width, (bx + 1) * m_block + firstCentre);
    const float start = static_cast<float>(bx * m_block) + half;
    for (; x < end; ++x) out[x] = a + step * (static_cast<float>(x) + 0.5f - start);
  }
  for (; x < m_width; ++x) out[x] = m_blockRow[m_cols - 1];
}

float Background::At(std::uint32_t x, std::uint32_t y) const {
  if (m_flat) return 255.0f;
  auto blend = [this](std::uint32_t position, std::uint32_t count, std::uint32_t& first,
                      std::uint32_t& second) {
    const float f = (static_cast<float>(position) + 0.5f) / static_cast<float>(m_block) - 0.5f;
    first =
        static_cast<std::uint32_t>(std::clamp(std::floor(f), 0.0f, static_cast<float>(count - 1)));
    second = std::min(first + 1, count - 1);
    return std::clamp(f - static_cast<float>(first), 0.0f, 1.0f);
  };
  std::uint32_t bx0, bx1, by0, by1;
  const float wx = blend(x, m_cols, bx0, bx1), wy = blend(y, m_rows, by0, by1);
  auto level = [this](std::uint32_t bx, std::uint32_t by) {
    return m_level[std::size_t{by} * m_cols + bx];
  };
  return (level(bx0, by0) * (1.0f - wx) + level(bx1, by0) * wx) * (1.0f - wy) +
         (level(bx0, by1) * (1.0f - wx) + level(bx1, by1) * wx) * wy;
}

// --- Threshold ---

// The share of the paper level below which a pixel can be ink at all (the
// absolute threshold). The flattened picture reads 255 on the paper and 0
// where the ink absorbs half the light or more (n = 255 · (2v / paper − 1)),
// so P0 on it is v < paper · (255 + P0) / 510: the default 128 asks for a
// quarter of the light taken away, which keeps blurred thin and faded
// strokes while the paper's texture and noise stay several times below it.
float ThresholdShare(const SifterParams& params) {
  return static_cast<float>(255 + params.p[0]) / 510.0f;
}

// The darkest pixel within kNearRadius of every pixel of a row: the ink
// level that the floating threshold halves the way to. Two pixels reach
// from the rim of a blurred stroke to its core.
constexpr int kNearRadius = 2;  // the inner loop of HorizontalMin spells it out

// Rows of the darkest pixel within kNearRadius: horizontal minima of the
// rows around y kept in a ring, their vertical minimum on request.
class NearestDarkest {
 public:
  explicit NearestDarkest(const GrayPicture& gray)
      : m_gray(gray), m_ring(kRing * std::size_t{gray.width}), m_out(gray.width) {}

  const std::uint8_t* Row(std::uint32_t y) {
    const auto last = static_cast<std::int64_t>(m_gray.height) - 1;
    const std::int64_t first = std::max<std::int64_t>(0, std::int64_t{y} - kNearRadius);
    const std::int64_t end = std::min<std::int64_t>(last, std::int64_t{y} + kNearRadius);
    for (std::int64_t r = std::max(first, m_filled); r <= end; ++r) HorizontalMin(r);
    m_filled = std::max(m_filled, end + 1);
    // Rows beyond the picture repeat its first or last row.
    const std::uint8_t* __restrict r0 = Slot(first);
    const std::uint8_t* __restrict r1 = Slot(std::clamp<std::int64_t>(y - 1, first, end));
    const std::uint8_t* __restrict r2 = Slot(y);
    const std::uint8_t* __restrict r3 = Slot(std::clamp<std::int64_t>(y + 1, first, end));
    const std::uint8_t* __restrict r4 = Slot(end);
    std::uint8_t* __restrict out = m_out.data();
    for (std::uint32_t x = 0; x < m_gray.width; ++x) {
      const std::uint8_t a = r0[x] < r1[x] ? r0[x] : r1[x];
      const std::uint8_t b = r3[x] < r4[x] ? r3[x] : r4[x];
      const std::uint8_t c = a < b ? a : b;
      out[x] = c < r2[x] ? c : r2[x];
    }
    return m_out.data();
  }

 private:
  static constexpr std::size_t kRing = 2 * kNearRadius + 1;
  std::uint8_t* Slot(std::int64_t r) {
    return m_ring.data() + static_cast<std::size_t>(r) % kRing * m_gray.width;
  }
  void HorizontalMin(std::int64_t r) {
    const std::uint8_t* row = m_gray.pixels.data() + static_cast<std::size_t>(r) * m_gray.width;
    std::uint8_t* out = Slot(r);
    const auto width = static_cast<std::int64_t>(m_gray.width);
    auto clamped = [&](std::int64_t x) {
      std::uint8_t m = row[x];
      for (std::int64_t d = -kNearRadius; d <= kNearRadius; ++d)
        m = std::min(m, row[std::clamp<std::int64_t>(x + d, 0, width - 1)]);
      return m;
    };
    // The border columns clamp; the inside is a plain minimum the compiler
    // vectorises (the clamped loop everywhere cost 1.3 s of 2.3 s on A0).
    std::int64_t x = 0;
    for (; x < std::min<std::int64_t>(kNearRadius, width); ++x) out[x] = clamped(x);
    const std::uint8_t* __restrict in = row;
    std::uint8_t* __restrict dest = out;
    for (; x < width - kNearRadius; ++x) {
      const std::uint8_t a = in[x - 2] < in[x - 1] ? in[x - 2] : in[x - 1];
      const std::uint8_t b = in[x + 1] < in[x + 2] ? in[x + 1] : in[x + 2];
      const std::uint8_t c = a < b ? a : b;
      dest[x] = c < in[x] ? c : in[x];
    }
    for (; x < width; ++x) out[x] = clamped(x);
  }

  const GrayPicture& m_gray;
  std::vector<std::uint8_t> m_ring;
  std::vector<std::uint8_t> m_out;
  std::int64_t m_filled = 0;
};

// A thin stroke (one or two pixels wide) that is faded loses most of its
// contrast to the blur and can stay above the absolute threshold along much of
// its length; it breaks into dashes the spot stage then sweeps away. What
// such a stroke keeps is its shape: a narrow valley, darker than the gray two
// pixels away on both sides across it. A valley at least this share of the
// absolute threshold's depth (paper − threshold) below both sides is ink;
// stains and shading darken over tens of pixels and make no such valley.
constexpr float kValleyShareOfDepth = 0.4f;
// Nor is a valley shallower than this many gray levels: the scanner's noise
// alone makes a few levels of difference between pixels two apart, and on the
// dark paper of a badly lit corner that is more than the share above.
constexpr float kValleyNoiseLevels = 10.0f;
// The distance to the sides of a valley: beyond the blurred rim of a stroke
// two pixels wide, yet inside the paper between strokes four pixels apart.
constexpr std::uint32_t kValleyReach = 2;

// How far pixel x of row y lies below the lighter of its two sides, at
// kValleyReach along the row, the column or a diagonal, in the direction
// where that is deepest. Callers keep x kValleyReach inside the picture, and
// y too unless `rowOnly` (the first or last rows: along the row alone).
float ValleyDepth(const GrayPicture& gray, std::uint32_t x, std::uint32_t y, bool rowOnly) {
  const std::size_t w = gray.width, at = std::size_t{y} * w + x;
  const std::size_t r = kValleyReach, up = r * w;
  const std::uint8_t* p = gray.pixels.data();
  const std::size_t offsets[4] = {r, up, up + r, up - r};
  int deepest = 0;
  for (const std::size_t o : std::span(offsets).first(rowOnly ? 1 : 4))
    deepest = std::max(deepest, std::min(int{p[at - o]}, int{p[at + o]}) - int{p[at]});
  return static_cast<float>(deepest);
}

// The other side of the same rule: strokes a pixel or two apart blur into
// each other, and the gray between them sinks below the floating threshold,
// so that close parallels, hatching and the rings of a spiral would fuse into
// one wide stroke. A pixel lies between two strokes where it is lighter than
// the gray on both sides across it, one pixel away on one side and up to two
// on the other (a gap of one or two pixels); by as much as a valley must be
// deep, it is paper.
float RidgeHeight(const GrayPicture& gray, std::uint32_t x, std::uint32_t y, bool rowOnly) {
  const std::size_t w = gray.width, at = std::size_t{y} * w + x;
  const std::uint8_t* p = gray.pixels.data();
  const std::size_t offsets[4] = {1, w, w + 1, w - 1};
  int highest = 0;
  for (const std::size_t o : std::span(offsets).first(rowOnly ? 1 : 4)) {
    const int value = p[at];
    highest = std::max(highest, value - std::max(int{p[at - o]}, int{p[at + 2 * o]}));
    highest = std::max(highest, value - std::max(int{p[at - 2 * o]}, int{p[at + o]}));
  }
  return static_cast<float>(highest);
}

// A pixel is ink when it is below both thresholds: the absolute one (a share
// of its paper level, set by P0) and the floating one, half way from its
// paper level to the darkest pixel near it, moved lighter by P1. The floating
// threshold puts the edge of a stroke where the blur has taken half its
// contrast, wherever the stroke's own darkness lies (dark, faded or thin);
// the absolute one keeps the paper's own speckle out, where the darkest
// pixel near is only a little below the paper. A narrow valley below the
// floating threshold is ink even above the absolute one (ValleyDepth).
void ThresholdFlattened(const GrayPicture& gray, const Background& background, float share,
                        int shift, std::vector<std::uint8_t>& out) {
  std::vector<float> level(gray.width);
  NearestDarkest darkest(gray);
  const float shiftShare = static_cast<float>(shift) / 255.0f;
  const float valleyShare = kValleyShareOfDepth * (1.0f - share);
  const bool valleys = gray.width > 2 * kValleyReach;
  // Pixels clearly below the paper that are not ink yet are marked in the
  // first loop (which the compiler vectorises) and tested in the second: the
  // test runs on a few of the paper's pixels and on the strokes' rims only.
  constexpr std::uint8_t kCandidate = 1, kBetweenCandidate = 2;
  // The width is held apart and the rows are restrict: a byte written to the
  // mask could otherwise alias the picture's width, which keeps the compiler
  // from vectorising the loop.
  const std::uint32_t width = gray.width;
  for (std::uint32_t y = 0; y < gray.height; ++y) {
    background.Row(y, level.data());
    const std::uint8_t* __restrict row = gray.pixels.data() + std::size_t{y} * width;
    const std::uint8_t* __restrict near = darkest.Row(y);
    const float* __restrict paperRow = level.data();
    std::uint8_t* __restrict dest = out.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float paper = paperRow[x], value = row[x];
      const float floating = 0.5f * (paper + static_cast<float>(near[x])) - shiftShare * paper;
      const float threshold = std::min(paper * share, floating);
      const float need = std::max(valleyShare * paper, kValleyNoiseLevels);
      // Written without branches: ink 0, an ink pixel clearly lighter than
      // the darkest near it (it may lie between two strokes) 2, a pixel that
      // may be a valley 1, paper 255.
      const int ink = value < threshold, candidate = (value <= paper - need) & (value < floating);
      const int between = ink & (value >= static_cast<float>(near[x]) + need);
      dest[x] = static_cast<std::uint8_t>((kPaper - candidate * (kPaper - kCandidate)) * (1 - ink) +
                                          between * kBetweenCandidate);
    }
    const bool rowOnly = y < kValleyReach || y >= gray.height - kValleyReach;
    // The tests themselves need the two pixels either side in the picture.
    auto test = [&](std::uint8_t code, auto&& decide) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto* found = static_cast<std::uint8_t*>(std::memchr(dest + x, code, width - x));
        if (!found) break;
        x = static_cast<std::uint32_t>(found - dest);
        const float need = std::max(valleyShare * level[x], kValleyNoiseLevels);
        const bool testable = valleys && x >= kValleyReach && x < width - kValleyReach;
        dest[x] = decide(testable, x, need);
      }
    };
    test(kCandidate, [&](bool testable, std::uint32_t x, float need) {
      return testable && ValleyDepth(gray, x, y, rowOnly) >= need ? kInk : kPaper;
    });
    test(kBetweenCandidate, [&](bool testable, std::uint32_t x, float need) {
      return testable && RidgeHeight(gray, x, y, rowOnly) >= need ? kPaper : kInk;
    });
  }
}

// --- Objects: 8-connected ink, labelled by runs ---

struct Run {
  std::uint32_t x0, x1;  // x1 exclusive
  std::uint32_t object;
};

struct Object {
  std::uint32_t area = 0;
  std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;  // inclusive
  bool removed = false;
  std::uint32_t Across() const { return std::max(x1 - x0, y1 - y0) + 1; }
};

struct Objects {
  std::vector<Run> runs;
  std::vector<std::size_t> rowStart;  // height + 1 entries
  std::vector<Object> objects;
};

std::uint32_t FindRoot(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

Objects LabelObjects(const std::vector<std::uint8_t>& mask, std::uint32_t width,
                     std::uint32_t height) {
  Objects result;
  result.rowStart.reserve(std::size_t{height} + 1);
  std::vector<std::uint32_t> parent;
  for (std::uint32_t y = 0; y < height; ++y) {
    result.rowStart.push_back(result.runs.size());
    const std::uint8_t* row = mask.data() + std::size_t{y} * width;
    std::uint32_t x = 0;
    while (x < width) {
      const std::uint8_t* found =
          static_cast<const std::uint8_t*>(std::memchr(row + x, kInk, width - x));
      if (!found) break;
      const auto x0 = static_cast<std::uint32_t>(found - row);
      std::uint32_t x1 = x0 + 1;
      while (x1 < width && row[x1] == kInk) ++x1;
      const auto index = static_cast<std::uint32_t>(result.runs.size());
      result.runs.push_back({x0, x1, index});
      parent.push_back(index);
      x = x1;
    }
  }
  result.rowStart.push_back(result.runs.size());
  // Runs of neighbouring rows touching (diagonals included) are one object.
  for (std::uint32_t y = 1; y < height; ++y) {
    std::size_t above = result.rowStart[y - 1];
    const std::size_t aboveEnd = result.rowStart[y];
    for (std::size_t i = result.rowStart[y]; i < result.rowStart[y + 1]; ++i) {
      const Run& run = result.runs[i];
      while (above < aboveEnd && result.runs[above].x1 < run.x0) ++above;
      for (std::size_t j = above; j < aboveEnd && result.runs[j].x0 <= run.x1; ++j) {
        const std::uint32_t a = FindRoot(parent, static_cast<std::uint32_t>(i));
        const std::uint32_t b = FindRoot(parent, static_cast<std::uint32_t>(j));
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::vector<std::uint32_t> objectOfRoot(parent.size(), UINT32_MAX);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::size_t i = result.rowStart[y]; i < result.rowStart[y + 1]; ++i) {
      Run& run = result.runs[i];
      const std::uint32_t root = FindRoot(parent, static_cast<std::uint32_t>(i));
      if (objectOfRoot[root] == UINT32_MAX) {
        objectOfRoot[root] = static_cast<std::uint32_t>(result.objects.size());
        result.objects.emplace_back();
      }
      run.object = objectOfRoot[root];
      Object& object = result.objects[run.object];
      object.area += run.x1 - run.x0;
      object.x0 = std::min(object.x0, run.x0);
      object.x1 = std::max(object.x1, run.x1 - 1);
      object.y0 = std::min(object.y0, y);
      object.y1 = std::max(object.y1, y);
    }
  return result;
}

void EraseObject(const Objects& objects, std::uint32_t id, std::uint32_t width,
                 std::vector<std::uint8_t>& mask) {
  const Object& object = objects.objects[id];
  for (std::uint32_t y = object.y0; y <= object.y1; ++y)
    for (std::size_t i = objects.rowStart[y]; i < objects.rowStart[y + 1]; ++i) {
      const Run& run = objects.runs[i];
      if (run.object == id)
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width + run.x0),
                  mask.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width + run.x1),
                  kPaper);
    }
}

// --- Spots ---

// Whether any ink of another object that is still kept lies within
// `distance` pixels (either axis) of the object's centre.
bool HasNeighbourWithin(const Objects& objects, std::uint32_t id, int distance, std::uint32_t width,
                        std::uint32_t height) {
  const Object& object = objects.objects[id];
  const auto cx = static_cast<std::int64_t>((object.x0 + object.x1) / 2);
  const auto cy = static_cast<std::int64_t>((object.y0 + object.y1) / 2);
  const auto left = static_cast<std::uint32_t>(std::max<std::int64_t>(0, cx - distance));
  const auto right = static_cast<std::uint32_t>(std::min<std::int64_t>(width - 1, cx + distance));
  const auto top = static_cast<std::uint32_t>(std::max<std::int64_t>(0, cy - distance));
  const auto bottom = static_cast<std::uint32_t>(std::min<std::int64_t>(height - 1, cy + distance));
  for (std::uint32_t y = top; y <= bottom; ++y) {
    auto first = objects.runs.begin() + static_cast<std::ptrdiff_t>(objects.rowStart[y]);
    auto last = objects.runs.begin() + static_cast<std::ptrdiff_t>(objects.rowStart[y + 1]);
    auto it = std::lower_bound(first, last, left,
                               [](const Run& run, std::uint32_t x) { return run.x1 <= x; });
    for (; it != last && it->x0 <= right; ++it)
      if (it->object != id && !objects.objects[it->object].removed) return true;
  }
  return false;
}

void RemoveSpots(Objects& objects, const SifterParams& params, std::uint32_t width,
                 std::uint32_t height, std::vector<std::uint8_t>& mask) {
  const std::uint32_t unconditionalArea =
      static_cast<std::uint32_t>(params.p[3] * params.p[6] / 100);
  const std::uint32_t isolatedAcross = static_cast<std::uint32_t>(params.p[4] * params.p[6] / 100);
  const int distance = params.p[5];
  for (std::uint32_t id = 0; id < objects.objects.size(); ++id) {
    Object& object = objects.objects[id];
    if (object.area <= unconditionalArea) {
      object.removed = true;
      EraseObject(objects, id, width, mask);
    }
  }
  if (isolatedAcross == 0) return;
  for (std::uint32_t id = 0; id < objects.objects.size(); ++id) {
    Object& object = objects.objects[id];
    if (object.removed || object.Across() > isolatedAcross) continue;
    if (!HasNeighbourWithin(objects, id, distance, width, height)) {
      object.removed = true;
      EraseObject(objects, id, width, mask);
    }
  }
}

// --- Stains ---

// Ink has an edge: the blur of a scan spreads a stroke's rim over a pixel or
// two, so two pixels outside its outline the gray is near the paper's. The
// rim of a stain, a fold's shadow or a dark corner the background could not
// follow crosses the threshold on a slope tens of pixels long, and its outline
// lies between grays that hardly differ. An object whose outline steps up by
// less than this share of the absolute threshold's depth (paper − threshold)
// on average, as a share of the paper level, is removed as such a shade.
constexpr double kEdgeStepShareOfDepth = 0.3;
// The step is measured this many pixels outside the outline.
constexpr std::int64_t kEdgeStepReach = 2;

void RemoveShades(const GrayPicture& gray, const Background& background, float share,
                  Objects& objects, std::vector<std::uint8_t>& mask) {
  const std::int64_t width = gray.width, height = gray.height;
  std::vector<double> stepSum(objects.objects.size(), 0.0), paperSum(objects.objects.size(), 0.0);
  auto paperAt = [&](std::int64_t x, std::int64_t y) {
    return mask[static_cast<std::size_t>(y * width + x)] == kPaper;
  };
  auto grayAt = [&](std::int64_t x, std::int64_t y) {
    return static_cast<double>(gray.pixels[static_cast<std::size_t>(y * width + x)]);
  };
  const std::int64_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  for (std::int64_t y = 0; y < height; ++y)
    for (std::size_t i = objects.rowStart[static_cast<std::size_t>(y)];
         i < objects.rowStart[static_cast<std::size_t>(y) + 1]; ++i) {
      const Run& run = objects.runs[i];
      if (objects.objects[run.object].removed) continue;
      for (std::int64_t x = run.x0; x < run.x1; ++x)
        for (int d = 0; d < 4; ++d) {
          const std::int64_t fx = x + kEdgeStepReach * dx[d], fy = y + kEdgeStepReach * dy[d];
          if (fx < 0 || fy < 0 || fx >= width || fy >= height || !paperAt(x + dx[d], y + dy[d]))
            continue;
          stepSum[run.object] += grayAt(fx, fy) - grayAt(x, y);
          paperSum[run.object] += static_cast<double>(
              background.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
        }
    }
  const double least = kEdgeStepShareOfDepth * (1.0 - static_cast<double>(share));
  for (std::uint32_t id = 0; id < objects.objects.size(); ++id) {
    Object& object = objects.objects[id];
    // An object without a measured outline (it fills the picture) stays.
    if (object.removed || paperSum[id] <= 0.0) continue;
    if (stepSum[id] < least * paperSum[id]) {
      object.removed = true;
      EraseObject(objects, id, gray.width, mask);
    }
  }
}

// --- Edges by object size ---

int SizeClass(std::uint32_t across) {
  if (across < static_cast<std::uint32_t>(kSmallObjectLimit)) return 0;
  if (across <= static_cast<std::uint32_t>(kLargeObjectLimit)) return 1;
  return 2;
}

bool Neutral(std::int32_t percent) { return percent == 50; }

// The threshold share moved by an enhancement percentage (50: unmoved).
float MovedShare(float share, std::int32_t percent, float band) {
  return share + band * static_cast<float>(percent - 50) / 50.0f;
}

// The threshold of every pixel of a row, as ThresholdFlattened applies it.
class PixelThresholds {
 public:
  PixelThresholds(const GrayPicture& gray, const Background& background, float share, int shift)
      : m_background(background),
        m_darkest(gray),
        m_share(share),
        m_shiftShare(static_cast<float>(shift) / 255.0f),
        m_level(gray.width) {}
  // Thresholds (out) and paper levels (Level()) of row y; rows in order.
  void Row(std::uint32_t y, float* out) {
    m_background.Row(y, m_level.data());
    const std::uint8_t* near = m_darkest.Row(y);
    for (std::size_t x = 0; x < m_level.size(); ++x) {
      const float paper = m_level[x];
      const float floating = 0.5f * (paper + static_cast<float>(near[x])) - m_shiftShare * paper;
      out[x] = std::min(paper * m_share, floating);
    }
  }
  const float* Level() const { return m_level.data(); }

 private:
  const Background& m_background;
  NearestDarkest m_darkest;
  float m_share, m_shiftShare;
  std::vector<float> m_level;
};

void EnhanceEdges(const GrayPicture& gray, const Background& background, float share,
                  const Objects& objects, const SifterParams& params,
                  std::vector<std::uint8_t>& mask) {
  const std::uint32_t width = gray.width, height = gray.height;
  // The size class + 1 of the object under every ink pixel, 0 on paper.
  std::vector<std::uint8_t> sizeClass(mask.size(), 0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::size_t i = objects.rowStart[y]; i < objects.rowStart[y + 1]; ++i) {
      const Run& run = objects.runs[i];
      const Object& object = objects.objects[run.object];
      if (object.removed) continue;
      const auto value = static_cast<std::uint8_t>(SizeClass(object.Across()) + 1);
      std::fill_n(sizeClass.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width + run.x0),
                  run.x1 - run.x0, value);
    }
  // How far each class moves the threshold, as a share of the paper level.
  std::array<float, 3> classOffset{};
  for (int c = 0; c < 3; ++c)
    classOffset[static_cast<std::size_t>(c)] =
        MovedShare(0.0f, params.p[static_cast<std::size_t>(7 + c)], kEdgeBand);
  const std::vector<std::uint8_t> before = mask;
  PixelThresholds thresholds(gray, background, share, params.p[1]);
  std::vector<float> threshold(width);
  const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  auto ink = [&](std::int64_t px, std::int64_t py) {
    return px >= 0 && py >= 0 && px < width && py < height &&
           before[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)] == kInk;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    thresholds.Row(y, threshold.data());
    const float* level = thresholds.Level();
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = std::size_t{y} * width + x;
      const float value = gray.pixels[at];
      if (before[at] == kPaper) {
        // Grows into the pixel when a neighbour's object class lets it.
        for (int d = 0; d < 4; ++d) {
          const std::int64_t nx = std::int64_t{x} + dx[d], ny = std::int64_t{y} + dy[d];
          if (!ink(nx, ny)) continue;
          const std::uint8_t c =
              sizeClass[static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx)];
          if (c == 0 || params.p[static_cast<std::size_t>(6 + c)] <= 50) continue;
          if (value < threshold[x] + level[x] * classOffset[c - 1u]) {
            mask[at] = kInk;
            break;
          }
        }
        continue;
      }
      const std::uint8_t c = sizeClass[at];
      if (c == 0 || params.p[static_cast<std::size_t>(6 + c)] >= 50) continue;
      if (value < threshold[x] + level[x] * classOffset[c - 1u]) continue;  // dark enough to stay
      // A faint edge pixel goes where the stroke behind it stays two pixels
      // thick. The picture's border is not an edge: a stroke running off it stays.
      for (int d = 0; d < 4; ++d) {
        const std::int64_t ox = std::int64_t{x} + dx[d], oy = std::int64_t{y} + dy[d];
        const bool outsideIsPaper = ox >= 0 && oy >= 0 && ox < width && oy < height && !ink(ox, oy);
        if (outsideIsPaper && ink(std::int64_t{x} - dx[d], std::int64_t{y} - dy[d]) &&
            ink(std::int64_t{x} - 2 * dx[d], std::int64_t{y} - 2 * dy[d])) {
          mask[at] = kPaper;
          break;
        }
      }
    }
  }
}

// --- Lines by length ---

int LengthClass(float length) {
  if (length < static_cast<float>(kShortLineLimit)) return 0;
  if (length <= static_cast<float>(kMediumLineLimit)) return 1;
  if (length <= static_cast<float>(kLongLineLimit)) return 2;
  return 3;
}

// Bridges short gaps between runs of ink along one direction (dx, dy) where
// the gap's gray is dark enough for the line's class.
void BridgeGaps(const GrayPicture& gray, const Background& background, float share,
                const SifterParams& params, int dx, int dy, const std::vector<std::uint8_t>& before,
                std::vector<std::uint8_t>& mask) {
  const std::int64_t width = gray.width, height = gray.height;
  const float stepLength = (dx != 0 && dy != 0) ? std::sqrt(2.0f) : 1.0f;
  std::array<float, 4> classShare{};
  std::array<int, 4> maxGap{};
  for (int c = 0; c < 4; ++c) {
    const std::int32_t percent = params.p[static_cast<std::size_t>(10 + c)];
    classShare[static_cast<std::size_t>(c)] = MovedShare(share, percent, kLineBand);
    maxGap[static_cast<std::size_t>(c)] =
        percent > 50 ? static_cast<int>(std::lround(kMaxBridgedGap * (percent - 50) / 50.0)) : 0;
  }
  // Scan lines start on the top row and (for every direction that moves
  // across columns) on the left or right column.
  std::vector<std::pair<std::int64_t, std::int64_t>> starts;
  if (dy == 0) {
    for (std::int64_t y = 0; y < height; ++y) starts.push_back({0, y});
  } else {
    for (std::int64_t x = 0; x < width; ++x) starts.push_back({x, 0});
    if (dx == 1)
      for (std::int64_t y = 1; y < height; ++y) starts.push_back({0, y});
    if (dx == -1)
      for (std::int64_t y = 1; y < height; ++y) starts.push_back({width - 1, y});
  }
  std::vector<std::int64_t> line;
  for (auto [sx, sy] : starts) {
    line.clear();
    for (std::int64_t x = sx, y = sy; x >= 0 && y >= 0 && x < width && y < height; x += dx, y += dy)
      line.push_back(y * width + x);
    // Runs along the line: [start, end) in line positions.
    std::size_t i = 0;
    std::int64_t lastStart = -1, lastEnd = -1;
    while (i < line.size()) {
      if (before[static_cast<std::size_t>(line[i])] != kInk) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < line.size() && before[static_cast<std::size_t>(line[end])] == kInk) ++end;
      if (lastEnd >= 0) {
        const auto gap = static_cast<std::int64_t>(i) - lastEnd;
        const float length =
            static_cast<float>(static_cast<std::int64_t>(end) - lastStart) * stepLength;
        const auto c = static_cast<std::size_t>(LengthClass(length));
        if (gap <= maxGap[c]) {
          bool dark = true;
          for (std::int64_t g = lastEnd; g < static_cast<std::int64_t>(i) && dark; ++g) {
            const std::int64_t at = line[static_cast<std::size_t>(g)];
            dark = gray.pixels[static_cast<std::size_t>(at)] <
                   background.At(static_cast<std::uint32_t>(at % width),
                                 static_cast<std::uint32_t>(at / width)) *
                       classShare[c];
          }
          if (dark)
            for (std::int64_t g = lastEnd; g < static_cast<std::int64_t>(i); ++g)
              mask[static_cast<std::size_t>(line[static_cast<std::size_t>(g)])] = kInk;
        }
      }
      lastStart = static_cast<std::int64_t>(i);
      lastEnd = static_cast<std::int64_t>(end);
      i = end;
    }
  }
}

// Drops the objects whose ink never got much darker than the threshold, by
// the class of their length, where the class's percentage is below 50.
void DropFaintLines(const GrayPicture& gray, const Background& background, float share,
                    Objects& objects, const SifterParams& params, std::vector<std::uint8_t>& mask) {
  const std::uint32_t width = gray.width;
  // The darkest flattened value (gray / paper) of every object.
  std::vector<float> darkest(objects.objects.size(), 1.0f);
  std::vector<float> level(width);
  for (std::uint32_t y = 0; y < gray.height; ++y) {
    if (objects.rowStart[y] == objects.rowStart[y + 1]) continue;
    background.Row(y, level.data());
    for (std::size_t i = objects.rowStart[y]; i < objects.rowStart[y + 1]; ++i) {
      const Run& run = objects.runs[i];
      float& d = darkest[run.object];
      for (std::uint32_t x = run.x0; x < run.x1; ++x)
        d = std::min(d, gray.pixels[std::size_t{y} * width + x] / std::max(1.0f, level[x]));
    }
  }
  for (std::uint32_t id = 0; id < objects.objects.size(); ++id) {
    Object& object = objects.objects[id];
    if (object.removed) continue;
    const float dxLength = static_cast<float>(object.x1 - object.x0 + 1);
    const float dyLength = static_cast<float>(object.y1 - object.y0 + 1);
    const float length = std::sqrt(dxLength * dxLength + dyLength * dyLength);
    const std::int32_t percent = params.p[static_cast<std::size_t>(10 + LengthClass(length))];
    if (percent >= 50) continue;
    if (darkest[id] >= MovedShare(share, percent, kLineBand)) {
      object.removed = true;
      EraseObject(objects, id, width, mask);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> Sift(const GrayPicture& gray, const SifterParams& given) {
  const SifterParams params = given.Clamped();
  std::vector<std::uint8_t> mask(std::size_t{gray.width} * gray.height, kPaper);
  if (mask.empty()) return mask;
  const Background background(gray, params.p[2]);
  const float share = ThresholdShare(params);
  ThresholdFlattened(gray, background, share, params.p[1], mask);

  const bool spots = params.p[6] > 0 && (params.p[3] > 0 || params.p[4] > 0);
  const bool shades = params.p[6] > 0;
  bool edges = false, lines = false, dropLines = false;
  for (int i = 7; i <= 9; ++i) edges |= !Neutral(params.p[static_cast<std::size_t>(i)]);
  for (int i = 10; i <= 13; ++i) {
    lines |= params.p[static_cast<std::size_t>(i)] > 50;
    dropLines |= params.p[static_cast<std::size_t>(i)] < 50;
  }
  if (!spots && !shades && !edges && !lines && !dropLines) return mask;

  Objects objects = LabelObjects(mask, gray.width, gray.height);
  if (spots) RemoveSpots(objects, params, gray.width, gray.height, mask);
  if (shades) RemoveShades(gray, background, share, objects, mask);
  if (dropLines) DropFaintLines(gray, background, share, objects, params, mask);
  if (edges) EnhanceEdges(gray, background, share, objects, params, mask);
  if (lines) {
    const std::vector<std::uint8_t> before = mask;
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (const auto& d : directions)
      BridgeGaps(gray, background, share, params, d[0], d[1], before, mask);
  }
  return mask;
}

}  // namespace sifter
