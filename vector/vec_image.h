// CVecImage: the vector drawing of a document, kept as the byte records of
// its VEC file in up to ten storage chunks, with the undo journal, the pick
// state, the construction buffer of the drawing tools, colours and display
// options.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/dc.h"
#include "vector/vec_record.h"

namespace vec {
class RecordIndex;
}

// Object counts of an image, over records not marked deleted.
struct VecObjectCounts {
  long long circles = 0;    // 'C', 'c'
  long long polylines = 0;  // 'P', 'p'
  long long vertices = 0;   // every entry before 'e', the start point included
  long long arcs = 0;       // 'A', 'C', 'c' entries
  long long lines = 0;      // 'L' entries
};

// The VEC image never changes a record in place. An edit appends its new
// records at the end of the last chunk and sets the deleted mark on the
// records it replaces, so that one journal step is just two lists of
// references and undo and redo only flip marks; saving writes the present
// records and reloads the file, which is the only compaction.
//
// Chunk 0 holds a loaded file body of any length; chunks 1 … 9 are 61440-byte
// buffers filled to at most 0xEFFF bytes. A record never spans two chunks.
// References (chunk × 2^28 + offset) stay valid until the image is reloaded.
//
// Every modifying operation follows one pattern (copy on edit):
//
//   if (!BeginEdit(created, deleted, bytes)) return 0;  // journal step + room
//   vec::RecordRef copy = AppendRecord(newRecordBytes);  // created records
//   MarkReplaced(oldRef);                                // replaced records
//   EndEdit();                                           // step stored, modified set
//   return 1;
//
// BeginEdit fails (showing "Not enough memory") with nothing changed.
class CVecImage {
 public:
  static constexpr unsigned kMaxChunks = 10;
  static constexpr std::size_t kChunkBytes = 61440;
  static constexpr std::uint32_t kMaxChunkUsed = 0xEFFF;
  static constexpr std::size_t kWorkBufferBytes = 61440;
  static constexpr unsigned kMaxSteps = 50;
  static constexpr std::size_t kConstructionWords = 2048;
  static constexpr std::size_t kJournalGrowth = 1024;

  enum ColorIndex { kLineColor, kArcColor, kCircleColor, kVertexColor };
  enum DisplayOption { kWideLines, kFillLines, kColorLines, kShowVertices };

  // Empty: no buffers, resolution 300, display options 1, 1, 0, 0, origin 0.
  CVecImage();
  ~CVecImage();
  CVecImage(const CVecImage&) = delete;
  CVecImage& operator=(const CVecImage&) = delete;

  // ---- Loading, saving, export -------------------------------------------

  // An empty image of width × height pixels with the default colours and an
  // empty path; resolution and origin keep their values. 1 / 0.
  int Load(int width, int height);
  // Reads the VEC file at `path` (any of the three header layouts); the
  // image's path becomes `path`. A file that cannot be opened gives 0 without
  // a message (the caller knows what it tried to open); a file that is not a
  // VEC image shows "Error while reading input file". On failure the image
  // is left as it was.
  int Load(const std::string& path);
  // Reads a VEC file from an open descriptor (read from its current position
  // to its end); `path` becomes the image's path.
  int Load(int fd, const std::string& path);
  // Reads a VEC file held in memory (embedded documents, the fuzz target).
  int LoadBytes(std::span<const std::uint8_t> file, const std::string& path);

  // Releases every buffer; the image is empty and has no chunks.
  void FreeContents();

  // Writes the header (version 4.5) and the scrambled body of the present
  // records to `fd`; clears the modified flag on success. 1 / 0.
  int WriteVec(int fd);
  // The whole file as bytes (what WriteVec writes); empty when out of memory.
  std::vector<std::uint8_t> VecFileBytes() const;

  // Saves to `path` (empty: asks for a name with the Save dialog; a name
  // chosen there that ends in ".dxf" exports DXF and returns 0, the image
  // staying unsaved). The previous file survives every failure. After a save
  // the image is exactly the saved file, as loading it would give:
  // compacted, references renewed, journal empty, modified clear.
  int SaveToPath(const std::string& path);
  int Save() { return SaveToPath(m_path); }
  int SaveAs() { return SaveToPath(std::string()); }
  // The name the Save dialog proposes when the image has no path (the
  // document's raster name with the extension "vec").
  void SetDefaultName(std::string name) { m_defaultName = std::move(name); }

  // Writes a DXF drawing of the present objects after the template dxf.h of
  // the program directory. No message. 1 / 0.
  int ExportDxf(const std::string& path) const;

  // ---- Size, coordinates, attributes -------------------------------------

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int OriginX() const { return m_originX; }
  int OriginY() const { return m_originY; }
  // 2·H − Oy − 2: view y = Ky − record y.
  int Ky() const { return m_ky; }
  void SetOrigin(int originX, int originY);
  unsigned Resolution() const { return m_resolution; }
  void SetResolution(unsigned dotsPerInch) {
    m_resolution = static_cast<std::uint16_t>(dotsPerInch);
  }
  const std::string& Path() const { return m_path; }
  // The header version the image was read from: 45, 41 or 0 (old layout);
  // 45 for an image created empty.
  int FileVersion() const { return m_fileVersion; }

  platform::Color GetColor(ColorIndex index) const { return m_colors[index]; }
  // Stores the four colours (the accepted colours dialog) and sets the modified flag.
  void SetColors(const std::array<platform::Color, 4>& colors);
  // The colours an image made by Load(width, height) gets: those last
  // accepted in the new-image dialog, at start the system defaults.
  static std::array<platform::Color, 4> DefaultColors();
  static void SetDefaultColors(const std::array<platform::Color, 4>& colors);
  // The "VEC image colors" dialog, which the GUI installs: it edits the four
  // colours in place and returns true for OK.
  using ColorsDialog = std::function<bool(std::array<platform::Color, 4>& colors)>;
  static void SetColorsDialog(ColorsDialog dialog);
  // Shows the dialog with the image's colours; OK stores them and sets the
  // modified flag. 1 accepted, 0 cancelled (or no dialog installed).
  int EditColors();

  bool Option(DisplayOption option) const { return m_displayOptions[option] != 0; }
  // Toggling a display option changes the drawing: it sets the modified flag.
  void ToggleOption(DisplayOption option);

  bool IsModified() const { return m_modified; }
  void SetModified(bool modified) { m_modified = modified; }
  bool Highlight() const { return m_highlight; }
  void SetHighlight(bool highlight) { m_highlight = highlight; }

  // Pick state (set by the pick operations).
  vec::RecordRef PickedObject() const { return m_pickedObject; }
  void SetPickedObject(vec::RecordRef ref) { m_pickedObject = ref; }
  int PickedSegment() const { return m_pickedSegment; }
  void SetPickedSegment(int segment) { m_pickedSegment = segment; }
  int NearerEnd() const { return m_nearerEnd; }
  void SetNearerEnd(int nearerEnd) { m_nearerEnd = nearerEnd; }

  VecObjectCounts CountObjects() const;

  // ---- Construction buffer ------------------------------------------------
  // Vertices of the object under construction, 32-bit words in view
  // coordinates: the first vertex {0, x, y}, then {0, x, y} (straight) or
  // {1, mx, my, ex, ey} (arc through (mx, my) to (ex, ey)).

  std::span<const std::int32_t> ConstructionWords() const {
    return {m_construction.data(), m_constructionWordCount};
  }
  unsigned ConstructionVertexCount() const { return m_constructionVertexCount; }
  // False (nothing added) when the buffer is full or not allocated.
  bool AddConstructionVertex(int x, int y);
  bool AddConstructionArcVertex(int midX, int midY, int endX, int endY);
  // Drops the last vertex (not the first); false when only one or none is left.
  bool RemoveLastConstructionVertex();
  void ClearConstruction();
  // Direct access for tools that move the last vertex while dragging.
  std::int32_t* ConstructionData() { return m_construction.data(); }

  // ---- Storage chunks and the record walk ---------------------------------

  unsigned LastChunk() const { return m_lastChunk; }
  std::uint32_t ChunkUsed(unsigned chunk) const { return m_chunkUsed[chunk]; }
  const std::uint8_t* ChunkData(unsigned chunk) const { return m_chunks[chunk].get(); }
  std::uint8_t* ChunkData(unsigned chunk) { return m_chunks[chunk].get(); }
  // The first byte of a record. Unchecked: `ref` must name a record.
  std::uint8_t* RecordAt(vec::RecordRef ref) {
    return m_chunks[vec::RefChunk(ref)].get() + vec::RefOffset(ref);
  }
  const std::uint8_t* RecordAt(vec::RecordRef ref) const {
    return m_chunks[vec::RefChunk(ref)].get() + vec::RefOffset(ref);
  }
  // Whether `ref` names the first byte of a record (walks its chunk).
  bool IsRecordStart(vec::RecordRef ref) const;

  // Visits every record in storage order, deleted ones included:
  // visit(vec::RecordRef ref, const std::uint8_t* record, std::size_t length).
  // A visitor that returns bool stops the walk by returning false.
  template <typename Visitor>
  void ForEachRecord(Visitor&& visit) const;
  // The same over records without the deleted mark.
  template <typename Visitor>
  void ForEachPresent(Visitor&& visit) const;

  // Makes sure the last chunk can take `bytes` more bytes, opening the next
  // chunk when not. "Not enough memory" and 0 when no chunk is left or the
  // allocation fails. 1 / 0.
  int EnsureRoom(std::size_t bytes);

  // ---- Copy on edit --------------------------------------------------------

  // BeginStep(created, deleted) followed by EnsureRoom(bytes). False with the
  // image and its journal unchanged.
  bool BeginEdit(unsigned created, unsigned deleted, std::size_t bytes);
  // Writes a whole record at the end of the last chunk (room ensured before)
  // and records it as created by the open step. Returns its reference.
  vec::RecordRef AppendRecord(std::span<const std::uint8_t> record);
  // Sets the deleted mark on a present record and records it as deleted by
  // the open step.
  void MarkReplaced(vec::RecordRef ref);
  // Stores the open step: T + 1, P = 1, modified flag set.
  void EndEdit();

  // ---- Journal ---------------------------------------------------------------

  // Prepares a step of at most `created` and `deleted` references: drops the
  // oldest step at 50, discards undone steps (releasing their records'
  // storage) and grows the reference lists. "Not enough memory" and false
  // when a list cannot grow; then nothing has changed.
  bool BeginStep(unsigned created, unsigned deleted);
  void Undo();
  void Redo();
  // Undo is possible when T ≥ P, Redo when P > 1.
  bool CanUndo() const { return m_stepCount >= m_position; }
  bool CanRedo() const { return m_position > 1; }
  unsigned StepCount() const { return m_stepCount; }
  unsigned Position() const { return m_position; }

  // ---- Picking, editing, region clearing and drawing ------------------------
  // (declared by the geometry and drawing code in vec_geometry.cpp,
  // vec_edit.cpp, vec_clear.cpp and vec_draw.cpp)
  //
  // Pick and search points are image coordinates (X = Ox + x, Y = Oy + y,
  // VEC units, y up); target points and displacements of edits are view
  // coordinates (vx = Ox + x, vy = Ky − y, y down): a displacement (dx, dy)
  // moves a stored point by (dx, −dy). Edits return 1, or 0 with nothing
  // changed (wrong kind of object, nothing picked, or BeginEdit refused).

  // Pick mask bits.
  static constexpr int kPickLines = 1;
  static constexpr int kPickArcs = 2;
  static constexpr int kPickCircles = 4;
  static constexpr int kPickFilled = 16;

  // The first present object in storage order within `tolerance` of (x, y)
  // that the mask admits; sets the picked object, segment and nearer end.
  // 1 / 0 (pick state unchanged).
  int Pick(int x, int y, int tolerance, int mask);
  // The vertex (with `withSegments` also a segment's near end) nearest to
  // (x, y) within `tolerance` over all present objects; picked object and
  // vertex index set. 1, or 0 with a beep (1000 Hz, 100 ms) when none or a
  // circle ring is nearest.
  int FindNearestVertex(int x, int y, int tolerance, int withSegments);
  // The vertex of the picked polyline or region nearest to (x, y) within
  // `tolerance`: (x, y) becomes it and the picked vertex index is set. 1, or
  // 0 with a beep (300 Hz, 30 ms).
  int FindPickedVertex(int& x, int& y, int tolerance);
  // The position on the picked object nearest to (x, y) within `tolerance`
  // (only its vertices with `verticesOnly`): sets the split point for
  // BreakPicked and InsertVertex and the picked segment. 1 / 0.
  int FindPosition(int x, int y, int tolerance, int verticesOnly);
  // Image coordinates of vertex `vertex` of the picked polyline or region
  // (a circle's centre for a circle). 1 / 0.
  int GetPickedVertex(int vertex, int& x, int& y) const;
  // The split point that FindPosition set, image coordinates.
  int SplitX() const { return m_splitX; }
  int SplitY() const { return m_splitY; }

  // A polyline ('P', width = current drawing width × 2) or with `solid` a
  // region ('p', filled, or a hole in hole mode) from the construction
  // buffer; the buffer is emptied. 1, or 0 for fewer than two vertices.
  int CreatePolyline(int solid);
  // A circle from the construction buffer's two points: kind 0 centre and
  // a point on it, 1 the same with its two axes, 2 inscribed in the square
  // of two corners. `solid`: a solid circle (a hole in hole mode).
  int CreateCircle(int kind, int solid);

  int DeletePicked();
  // 'P' and 'C' only: the width byte becomes current drawing width × 2.
  int SetPickedWidth();
  int MovePicked(int dx, int dy);
  int ClonePicked(int dx, int dy);
  // Rotates about (bx, by) so that +x turns onto the direction (dx, dy).
  int RotatePicked(int bx, int by, int dx, int dy);
  int MovePickedVertex(int dx, int dy);
  // The picked segment becomes the arc through vertex k, (x, y) and vertex k + 1.
  int SetPickedBulge(int x, int y);
  int StraightenPicked();
  // Joins `first` (picked earlier, with its nearer end) and the picked
  // polyline by a straight segment between the ends nearer to the picks.
  int JoinPicked(vec::RecordRef first, int firstNearerEnd);
  // Splits the picked polyline (or opens the picked circle) at the split
  // point and marks it with a cross on `dc` (scroll offsets in device pixels).
  int BreakPicked(platform::Dc& dc, double scale, int scrollX, int scrollY);
  // Inserts the split point as a vertex; the pick moves to the new record
  // and its new vertex. The same cross is drawn.
  int InsertVertex(platform::Dc& dc, double scale, int scrollX, int scrollY);
  // Removes the picked vertex (polylines of three vertices or more); with
  // `arc` its two segments become the arc through it.
  int DeletePickedVertex(int arc);
  // The picked circle's radius becomes the distance from its centre to (x, y).
  int SetPickedRadius(int x, int y);

  // Deletes the objects inside the view rectangle (variant 0), cuts the
  // objects that cross it and keeps their parts outside (1), or deletes
  // every object that reaches into it (2); borders count as inside. One
  // journal step.
  void ClearRegion(int left, int top, int right, int bottom, int variant);

  // Draws the image with image pixel (0, 0) at device (originX, originY),
  // `scale` device pixels per image pixel, within `clip` (device pixels).
  void DrawAll(platform::Dc& dc, int originX, int originY, double scale, platform::Rect clip);
  // The picked object alone, at its scaled position minus the scroll
  // offsets: highlighted in cyan, or with `xorMode` as a white XOR outline
  // that a second drawing removes.
  void DrawPicked(platform::Dc& dc, double scale, platform::Rect clip, int scrollX, int scrollY,
                  int xorMode);
  // XOR outlines that preview MovePickedVertex, SetPickedBulge (the picked
  // segment only) and RotatePicked with the same arguments.
  void DrawPickedVertexMoved(platform::Dc& dc, int dx, int dy, double scale, int scrollX,
                             int scrollY);
  void DrawPickedBulgeChanged(platform::Dc& dc, int x, int y, double scale, int scrollX,
                              int scrollY);
  void DrawPickedRotated(platform::Dc& dc, int bx, int by, int dx, int dy, double scale,
                         int scrollX, int scrollY);

  // Arc primitives in image pixels (y down, doubles), drawn at
  // rnd(p · scale) + origin with the current pen. `clockwise` is as seen on
  // the screen. Small arcs use the Dc's own arc when that option is on;
  // others are flattened within 1/8 device pixel and clipped to `clip`.
  static void DrawArc(platform::Dc& dc, double startX, double startY, double endX, double endY,
                      double centreX, double centreY, bool clockwise, double scale,
                      platform::Point origin, platform::Rect clip);
  // A hollow circle (1/16 device pixel).
  static void DrawCircle(platform::Dc& dc, double centreX, double centreY, double radius,
                         double scale, platform::Point origin, platform::Rect clip);
  // A region converted to view coordinates: words {x, y} for the start,
  // then per segment {0, x, y} (straight) or {1, x, y, cx, cy, clockwise}
  // (arc about the centre cx, cy, clockwise as on the screen), VEC units.
  // Filled with the brush when `fill`, else its outline with the pen.
  static void DrawRegion(platform::Dc& dc, std::span<const std::int32_t> region, double scale,
                         platform::Point origin, bool fill);

  // Application-wide settings that creation and drawing read. The editor
  // keeps the width equal to its width box (1 … 30 image pixels).
  static int CurrentDrawingWidth();
  static void SetCurrentDrawingWidth(int pixels);
  static bool HoleMode();
  static void SetHoleMode(bool holes);
  // "Use Windows API Arc in drawing" (default on): small arcs and circles
  // are drawn with the Dc's own primitives.
  static bool UseApiArc();
  static void SetUseApiArc(bool use);
  // Set only while an embedded item draws its picture: every arc and
  // circle then uses the Dc's own primitives.
  static bool OlePictureDrawing();
  static void SetOlePictureDrawing(bool drawing);

 private:
  // Split state of FindPosition: the point G (image coordinates), the
  // bulges × 10000 of the parts of the segment before and after it, and
  // whether it was taken at a vertex (the segments then stay as they are).
  int m_splitX = 0;
  int m_splitY = 0;
  double m_splitBulgeBefore = 0;
  double m_splitBulgeAfter = 0;
  bool m_splitAtVertex = false;
  // The grid of the loaded body for the searches near a point and for
  // drawing: built by the first search or drawing after a load, dropped with
  // the contents (vec_index.h). Null when it could not be built; the
  // searches and the drawing then walk every record.
  const vec::RecordIndex* BodyIndex();
  std::shared_ptr<vec::RecordIndex> m_bodyIndex;
  // DrawAll without the kept calls of a view drawn before; false when memory
  // ran out for its lists (the message has been shown).
  bool DrawRecords(platform::Dc& dc, int originX, int originY, double scale, platform::Rect clip);
  // The Dc calls of the last view drawn twice in a row (vec_display_list.h),
  // dropped with the contents.
  struct RetainedDrawing;
  std::shared_ptr<RetainedDrawing> m_retainedDrawing;

 public:
  // ---- End of picking, editing, region clearing and drawing -----------------

 private:
  friend std::vector<std::string> CheckVecInvariants(const CVecImage& image);

  struct LoadedFile;
  int Adopt(LoadedFile&& file, const std::string& path);
  // Bytes of the records without the deleted mark.
  std::size_t PresentBodyLength() const;
  // The file (256 + bodyLength bytes, scrambled body) into `file`, and with
  // `plainBody` also the plain body (bodyLength + 1 bytes, a zero at the end).
  void BuildFile(std::uint8_t* file, std::size_t bodyLength, std::uint8_t* plainBody) const;
  bool AllocateBuffers();
  // Writes the file to `fd`; with `compacted` also keeps what was written,
  // ready to be adopted as the reloaded image.
  bool WriteVecTo(int fd, LoadedFile* compacted) const;
  void ResetJournal();
  void DiscardUndoneSteps();
  void CutBack(vec::RecordRef firstCreated);
  void SetMarks(std::span<const vec::RecordRef> refs, bool deleted);

  // Origin and Ky in VEC units.
  int m_originX = 0;
  int m_originY = 0;
  int m_ky = -2;
  std::string m_path;
  std::string m_defaultName;
  int m_height = 0;
  int m_width = 0;
  std::uint16_t m_resolution = 300;
  std::array<std::uint8_t, 4> m_displayOptions{1, 1, 0, 0};
  int m_fileVersion = 45;

  std::vector<std::uint8_t> m_work;
  std::array<std::unique_ptr<std::uint8_t[]>, kMaxChunks> m_chunks;
  // Allocated bytes of each chunk (chunk 0: the body length plus a zero byte).
  std::array<std::size_t, kMaxChunks> m_chunkSize{};
  std::array<std::uint32_t, kMaxChunks> m_chunkUsed{};
  unsigned m_lastChunk = 1;

  std::vector<std::int32_t> m_construction;
  std::uint16_t m_constructionVertexCount = 0;
  std::uint16_t m_constructionWordCount = 0;

  bool m_modified = false;
  bool m_highlight = false;
  vec::RecordRef m_pickedObject = vec::kNoRecord;
  int m_pickedSegment = 0;
  int m_nearerEnd = 0;

  // Journal: T steps, P = 1 + undone steps; counts of step k at index k − 1;
  // the lists hold the references of steps 1 … T one after another.
  unsigned m_stepCount = 0;
  unsigned m_position = 1;
  std::array<std::uint32_t, kMaxSteps> m_createdCounts{};
  std::array<std::uint32_t, kMaxSteps> m_deletedCounts{};
  std::vector<vec::RecordRef> m_createdRefs;
  std::vector<vec::RecordRef> m_deletedRefs;
  // The open step's references so far (appended to the lists already).
  bool m_stepOpen = false;
  std::uint32_t m_openCreated = 0;
  std::uint32_t m_openDeleted = 0;

  std::array<platform::Color, 4> m_colors;
};

template <typename Visitor>
void CVecImage::ForEachRecord(Visitor&& visit) const {
  for (unsigned chunk = 0; chunk <= m_lastChunk; ++chunk) {
    const std::uint8_t* data = m_chunks[chunk].get();
    std::uint32_t used = m_chunkUsed[chunk];
    std::uint32_t offset = 0;
    while (offset < used) {
      const std::uint8_t* record = data + offset;
      std::size_t length = vec::RecordLength(record);
      if constexpr (std::is_same_v<decltype(visit(vec::MakeRef(chunk, offset), record, length)),
                                   bool>) {
        if (!visit(vec::MakeRef(chunk, offset), record, length)) return;
      } else {
        visit(vec::MakeRef(chunk, offset), record, length);
      }
      offset += static_cast<std::uint32_t>(length);
    }
  }
}

template <typename Visitor>
void CVecImage::ForEachPresent(Visitor&& visit) const {
  ForEachRecord([&](vec::RecordRef ref, const std::uint8_t* record, std::size_t length) {
    if (vec::IsDeleted(record)) return true;
    if constexpr (std::is_same_v<decltype(visit(ref, record, length)), bool>) {
      return visit(ref, record, length);
    } else {
      visit(ref, record, length);
      return true;
    }
  });
}

// Problems with the records, chunks, journal and pick state of an image: an
// empty list when every invariant holds. For tests after edits, undo and redo.
std::vector<std::string> CheckVecInvariants(const CVecImage& image);
