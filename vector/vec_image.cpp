// CVecImage: buffers, attributes, counting, chunks, copy on edit and the
// undo journal. The file format lives in vec_file.cpp.
#include "vector/vec_image.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <numeric>

#include "platform/messages.h"
#include "platform/string_table.h"
#include "vector/vec_index.h"

namespace {

// Keeps a vector drawing as byte records in storage chunks and makes its edits reversible by
// appending new records and flipping a mark on old ones. An edit runs through BeginEdit,
// AppendRecord and MarkReplaced, then EndEdit, which stores the collected references as one
// journal step. Undo and Redo move a position through those steps and change marks only. Storage
// of undone steps is cut off when the next step begins. The default colours and the colours dialog
// are static values shared by all images.
constexpr std::array<platform::Color, 4> kSystemColors = {
    platform::Rgb(0, 255, 0), platform::Rgb(0, 0, 255), platform::Rgb(255, 0, 0),
    platform::Rgb(0, 0, 128)};

std::array<platform::Color, 4>& DefaultColorStore() {
  static std::array<platform::Color, 4> colors = kSystemColors;
  return colors;
}

void ShowNotEnoughMemory() {
  platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
}

// Rounds up to a multiple of 1024: 1 gives 1024, 1025 gives 2048, and 0 stays 0.
std::size_t RoundUpToGrowth(std::size_t entries) {
  std::size_t growth = CVecImage::kJournalGrowth;
  return (entries + growth - 1) / growth * growth;
}

// Grows `list` so that it can take `extra` more entries without reallocating.
void ReserveFor(std::vector<vec::RecordRef>& list, std::size_t used, std::size_t extra) {
  if (list.capacity() < used + extra) list.reserve(RoundUpToGrowth(used + extra));
}

}  // namespace

// No chunk is allocated yet, although m_lastChunk already says 1; walks find nothing because the
// used counts are zero.
CVecImage::CVecImage() : m_colors(kSystemColors) {}

CVecImage::~CVecImage() = default;

std::array<platform::Color, 4> CVecImage::DefaultColors() { return DefaultColorStore(); }

void CVecImage::SetDefaultColors(const std::array<platform::Color, 4>& colors) {
  DefaultColorStore() = colors;
}

namespace {

// Holds an empty function until SetColorsDialog is called, which EditColors treats as a cancelled
// dialog.
CVecImage::ColorsDialog& ColorsDialogStore() {
  static CVecImage::ColorsDialog dialog;
  return dialog;
}

}  // namespace

void CVecImage::SetColorsDialog(ColorsDialog dialog) { ColorsDialogStore() = std::move(dialog); }

int CVecImage::EditColors() {
  // The dialog edits a copy, so cancelling leaves the image's colours and modified flag untouched.
  std::array<platform::Color, 4> colors = m_colors;
  if (!ColorsDialogStore() || !ColorsDialogStore()(colors)) return 0;
  SetColors(colors);
  return 1;
}

void CVecImage::SetColors(const std::array<platform::Color, 4>& colors) {
  m_colors = colors;
  m_modified = true;
}

void CVecImage::ToggleOption(DisplayOption option) {
  m_displayOptions[option] = m_displayOptions[option] ? 0 : 1;
  m_modified = true;
}

void CVecImage::SetOrigin(int originX, int originY) {
  m_originX = originX;
  m_originY = originY;
  // Must be recomputed whenever height or origin changes, as the size-based Load also does. Height
  // 100 and origin 10 give 200 - 10 - 2 = 188.
  m_ky = 2 * m_height - m_originY - 2;
}

bool CVecImage::AllocateBuffers() {
  // All or nothing: the new buffers replace the old ones only when every
  // allocation has succeeded.
  try {
    std::vector<vec::RecordRef> created;
    created.reserve(kJournalGrowth);
    std::vector<vec::RecordRef> deleted;
    deleted.reserve(kJournalGrowth);
    std::vector<std::int32_t> construction(kConstructionWords, 0);
    std::unique_ptr<std::uint8_t[]> chunk1(new std::uint8_t[kChunkBytes]());
    std::vector<std::uint8_t> work(kWorkBufferBytes, 0);
    // Runs only after the last allocation. The moves that follow do not allocate, so from here on
    // the switch to the new buffers cannot fail halfway.
    FreeContents();
    m_createdRefs = std::move(created);
    m_deletedRefs = std::move(deleted);
    m_construction = std::move(construction);
    // New records start in chunk 1; chunk 0 stays empty because it is reserved for a loaded file
    // body.
    m_chunks[1] = std::move(chunk1);
    m_chunkSize[1] = kChunkBytes;
    m_work = std::move(work);
  } catch (const std::bad_alloc&) {
    ShowNotEnoughMemory();
    return false;
  }
  m_lastChunk = 1;
  ResetJournal();
  m_highlight = false;
  m_modified = false;
  m_pickedObject = vec::kNoRecord;
  m_pickedSegment = 0;
  m_nearerEnd = 0;
  m_displayOptions = {1, 1, 0, 0};
  return true;
}

// When allocation fails, it returns before any attribute is touched, so the image keeps its old
// size, path and contents.
int CVecImage::Load(int width, int height) {
  if (!AllocateBuffers()) return 0;
  m_width = width;
  m_height = height;
  m_colors = DefaultColors();
  m_path.clear();
  m_fileVersion = 45;
  m_ky = 2 * m_height - m_originY - 2;
  return 1;
}

// Leaves size, path, colours, origin and the modified flag alone. Afterwards the construction
// buffer has size zero, so adding vertices is refused until AllocateBuffers runs again.
void CVecImage::FreeContents() {
  for (unsigned chunk = 0; chunk < kMaxChunks; ++chunk) {
    m_chunks[chunk].reset();
    m_chunkSize[chunk] = 0;
    m_chunkUsed[chunk] = 0;
  }
  m_lastChunk = 1;
  m_bodyIndex.reset();
  m_retainedDrawing.reset();
  m_work = {};
  m_construction = {};
  m_constructionVertexCount = 0;
  m_constructionWordCount = 0;
  m_createdRefs = {};
  m_deletedRefs = {};
  ResetJournal();
  m_pickedObject = vec::kNoRecord;
  m_highlight = false;
}

void CVecImage::ResetJournal() {
  m_stepCount = 0;
  m_position = 1;
  m_createdCounts.fill(0);
  m_deletedCounts.fill(0);
  m_createdRefs.clear();
  m_deletedRefs.clear();
  m_stepOpen = false;
  m_openCreated = 0;
  m_openDeleted = 0;
}

VecObjectCounts CVecImage::CountObjects() const {
  VecObjectCounts counts;
  ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t) {
    std::uint8_t kind = vec::KindOf(record[0]);
    if (vec::IsCircleKind(kind)) {
      ++counts.circles;
    } else if (vec::IsPolylineKind(kind)) {
      ++counts.polylines;
      const std::uint8_t* entry = record + 2;
      // Walks variable-length entries by their code byte, so a polyline must end with kEnd or the
      // walk would run past the record. A kLine entry followed by a kBulge entry adds two
      // vertices, one line and one arc.
      while (*entry != vec::kEnd) {
        ++counts.vertices;
        if (*entry == vec::kBulge || *entry == vec::kArcCw || *entry == vec::kArcCcw) {
          ++counts.arcs;
        } else if (*entry == vec::kLine) {
          ++counts.lines;
        }
        entry += vec::EntryLength(*entry);
      }
    }
  });
  return counts;
}

bool CVecImage::AddConstructionVertex(int x, int y) {
  // With 2048 words, 682 straight vertices fill 2046; the next would need 2049 and is refused.
  if (m_construction.size() < std::size_t{m_constructionWordCount} + 3) return false;
  std::int32_t* words = m_construction.data() + m_constructionWordCount;
  words[0] = 0;
  words[1] = x;
  words[2] = y;
  m_constructionWordCount = static_cast<std::uint16_t>(m_constructionWordCount + 3);
  ++m_constructionVertexCount;
  return true;
}

bool CVecImage::AddConstructionArcVertex(int midX, int midY, int endX, int endY) {
  // An arc needs a point to start from. RemoveLastConstructionVertex also relies on the first
  // vertex being a three-word one.
  if (m_constructionVertexCount == 0) return false;
  if (m_construction.size() < std::size_t{m_constructionWordCount} + 5) return false;
  std::int32_t* words = m_construction.data() + m_constructionWordCount;
  words[0] = 1;
  words[1] = midX;
  words[2] = midY;
  words[3] = endX;
  words[4] = endY;
  m_constructionWordCount = static_cast<std::uint16_t>(m_constructionWordCount + 5);
  ++m_constructionVertexCount;
  return true;
}

bool CVecImage::RemoveLastConstructionVertex() {
  if (m_constructionVertexCount < 2) return false;
  // Walk from the first vertex to find where the last one begins.
  std::size_t word = 3;
  std::size_t lastStart = 0;
  // Entries differ in length, so the last start can only be found from the front. For straight,
  // arc, straight the starts are 0, 3 and 8, and the word count is cut to 8.
  for (unsigned vertex = 1; vertex < m_constructionVertexCount; ++vertex) {
    lastStart = word;
    word += m_construction[word] == 1 ? 5 : 3;
  }
  m_constructionWordCount = static_cast<std::uint16_t>(lastStart);
  --m_constructionVertexCount;
  return true;
}

void CVecImage::ClearConstruction() {
  m_constructionVertexCount = 0;
  m_constructionWordCount = 0;
}

bool CVecImage::IsRecordStart(vec::RecordRef ref) const {
  unsigned chunk = vec::RefChunk(ref);
  std::uint32_t target = vec::RefOffset(ref);
  if (chunk > m_lastChunk || !m_chunks[chunk] || target >= m_chunkUsed[chunk]) return false;
  const std::uint8_t* data = m_chunks[chunk].get();
  // The body's grid knows where its records begin: the walk from the start
  // of a loaded body of 200,000 objects took a millisecond, and the editor
  // asks this of the picked object at every mouse movement of a move.
  if (chunk == 0 && m_bodyIndex && m_bodyIndex->Indexes(data, m_chunkUsed[0]) &&
      m_bodyIndex->HoldsRecordAt(target)) {
    return true;
  }
  // A miss in the index does not settle the answer; the walk does. With records of 10 and 20
  // bytes, target 10 is hit exactly, while target 15 is overshot to 30 and gives false.
  std::uint32_t offset = 0;
  while (offset < target) offset += static_cast<std::uint32_t>(vec::RecordLength(data + offset));
  return offset == target;
}

int CVecImage::EnsureRoom(std::size_t bytes) {
  unsigned last = m_lastChunk;
  // The limit is 61439, one byte below the chunk size. With 61000 bytes used, a request for 500
  // opens the next chunk and the rest of this one stays unused.
  if (m_chunks[last] && std::size_t{m_chunkUsed[last]} + bytes <= kMaxChunkUsed) return 1;
  // A chunk that was never allocated (an image without contents) is opened
  // in place; otherwise the next chunk is.
  unsigned next = m_chunks[last] ? last + 1 : last;
  // The whole request must fit into one chunk, because AppendRecord writes to the last chunk and
  // never opens another.
  if (next >= kMaxChunks || bytes > kMaxChunkUsed) {
    ShowNotEnoughMemory();
    return 0;
  }
  try {
    m_chunks[next].reset(new std::uint8_t[kChunkBytes]());
  } catch (const std::bad_alloc&) {
    ShowNotEnoughMemory();
    return 0;
  }
  m_chunkSize[next] = kChunkBytes;
  m_chunkUsed[next] = 0;
  m_lastChunk = next;
  return 1;
}

bool CVecImage::BeginEdit(unsigned created, unsigned deleted, std::size_t bytes) {
  // Room first when the journal will not release any storage, so that a
  // full image refuses the edit before the journal loses its redo steps.
  if (!CanRedo() && bytes > 0 && !EnsureRoom(bytes)) return false;
  if (!BeginStep(created, deleted)) return false;
  // BeginStep may have discarded undone steps and moved the end of storage, so room is checked
  // against the new end. Without undone steps this repeats the check above and passes at once.
  if (bytes > 0 && !EnsureRoom(bytes)) {
    m_stepOpen = false;
    return false;
  }
  return true;
}

// Call only between BeginEdit and EndEdit, within the announced counts and bytes; the lists then
// do not reallocate. The span may point into an existing record, since the copy goes behind all
// used bytes and chunks do not move.
vec::RecordRef CVecImage::AppendRecord(std::span<const std::uint8_t> record) {
  assert(m_stepOpen);
  unsigned chunk = m_lastChunk;
  std::uint32_t offset = m_chunkUsed[chunk];
  assert(std::size_t{offset} + record.size() <= kMaxChunkUsed);
  std::memcpy(m_chunks[chunk].get() + offset, record.data(), record.size());
  m_chunkUsed[chunk] = offset + static_cast<std::uint32_t>(record.size());
  vec::RecordRef ref = vec::MakeRef(chunk, offset);
  m_createdRefs.push_back(ref);
  ++m_openCreated;
  return ref;
}

// The record must not be marked already: Undo clears the mark of everything in this list and would
// bring back an object deleted earlier.
void CVecImage::MarkReplaced(vec::RecordRef ref) {
  assert(m_stepOpen);
  RecordAt(ref)[0] |= vec::kDeletedMark;
  m_deletedRefs.push_back(ref);
  ++m_openDeleted;
}

void CVecImage::EndEdit() {
  assert(m_stepOpen);
  // The index is in range because BeginStep dropped the oldest step when 50 were stored. It also
  // discarded undone steps, so the references just appended sit at the end of both lists, as
  // StepPart expects.
  m_createdCounts[m_stepCount] = m_openCreated;
  m_deletedCounts[m_stepCount] = m_openDeleted;
  ++m_stepCount;
  m_position = 1;
  m_stepOpen = false;
  m_openCreated = 0;
  m_openDeleted = 0;
  m_modified = true;
}

bool CVecImage::BeginStep(unsigned created, unsigned deleted) {
  // Work out the lists' lengths after dropping and discarding, and grow the
  // lists before anything changes, so that a failure leaves all as it was.
  unsigned steps = m_stepCount;
  std::size_t createdUsed = m_createdRefs.size();
  std::size_t deletedUsed = m_deletedRefs.size();
  unsigned firstKept = 0;
  if (steps == kMaxSteps) {
    createdUsed -= m_createdCounts[0];
    deletedUsed -= m_deletedCounts[0];
    firstKept = 1;
  }
  unsigned undone = m_position - 1;
  // The bound keeps the oldest step from being subtracted twice. With all 50 steps undone, index 0
  // was already taken off above, so the loop stops after index 1.
  for (unsigned k = 0; k < undone && steps - k > firstKept; ++k) {
    createdUsed -= m_createdCounts[steps - 1 - k];
    deletedUsed -= m_deletedCounts[steps - 1 - k];
  }
  try {
    // Reserving changes capacity only, so if the second list cannot grow, the contents of both are
    // still intact.
    ReserveFor(m_createdRefs, createdUsed, created);
    ReserveFor(m_deletedRefs, deletedUsed, deleted);
  } catch (const std::bad_alloc&) {
    ShowNotEnoughMemory();
    return false;
  }

  if (m_stepCount == kMaxSteps) {
    // The oldest step leaves the journal; its records stay as they are.
    m_createdRefs.erase(m_createdRefs.begin(), m_createdRefs.begin() + m_createdCounts[0]);
    m_deletedRefs.erase(m_deletedRefs.begin(), m_deletedRefs.begin() + m_deletedCounts[0]);
    // Counts shift down together with the erased references, because StepPart finds a step by
    // summing the counts before it.
    std::copy(m_createdCounts.begin() + 1, m_createdCounts.end(), m_createdCounts.begin());
    std::copy(m_deletedCounts.begin() + 1, m_deletedCounts.end(), m_deletedCounts.begin());
    m_createdCounts[kMaxSteps - 1] = 0;
    m_deletedCounts[kMaxSteps - 1] = 0;
    --m_stepCount;
    // Dropping an undone oldest step leaves one undone step fewer to count.
    if (m_position > m_stepCount + 1) m_position = m_stepCount + 1;
  }
  DiscardUndoneSteps();
  m_stepOpen = true;
  m_openCreated = 0;
  m_openDeleted = 0;
  return true;
}

// Removes undone steps from the newest backwards. Their created records can no longer be redone,
// so their storage goes; their replaced records were already unmarked by Undo, so only the list
// entries go.
void CVecImage::DiscardUndoneSteps() {
  while (m_position > 1) {
    unsigned step = m_stepCount - 1;
    std::uint32_t created = m_createdCounts[step];
    // The step's references are the last ones in the list: with 7 references and 2 created, its
    // first record is at index 5. A step that only deleted has no storage to cut.
    if (created != 0) CutBack(m_createdRefs[m_createdRefs.size() - created]);
    m_createdRefs.resize(m_createdRefs.size() - created);
    m_deletedRefs.resize(m_deletedRefs.size() - m_deletedCounts[step]);
    m_createdCounts[step] = 0;
    m_deletedCounts[step] = 0;
    --m_stepCount;
    --m_position;
  }
}

void CVecImage::CutBack(vec::RecordRef firstCreated) {
  // Records are appended in step order, so everything from the first record
  // of the oldest discarded step on belongs to discarded steps: its chunk
  // ends there and the chunks after it are released.
  unsigned chunk = std::max(vec::RefChunk(firstCreated), 1u);
  std::uint32_t offset = vec::RefOffset(firstCreated);
  if (chunk > m_lastChunk || offset > m_chunkUsed[chunk]) return;
  // Zeroing the tail returns it to the state of a freshly allocated chunk.
  std::memset(m_chunks[chunk].get() + offset, 0, m_chunkUsed[chunk] - offset);
  m_chunkUsed[chunk] = offset;
  // Cutting at offset 500 of chunk 2 while chunk 4 is last leaves chunk 2 with 500 bytes used and
  // releases chunks 3 and 4.
  for (unsigned later = chunk + 1; later <= m_lastChunk; ++later) {
    m_chunks[later].reset();
    m_chunkSize[later] = 0;
    m_chunkUsed[later] = 0;
  }
  m_lastChunk = chunk;
  // A pick inside the removed range would name bytes that are no longer a record, or a released
  // chunk.
  if (m_pickedObject != vec::kNoRecord) {
    unsigned pickedChunk = vec::RefChunk(m_pickedObject);
    if (pickedChunk > chunk || (pickedChunk == chunk && vec::RefOffset(m_pickedObject) >= offset)) {
      m_pickedObject = vec::kNoRecord;
      m_highlight = false;
    }
  }
}

void CVecImage::SetMarks(std::span<const vec::RecordRef> refs, bool deleted) {
  for (vec::RecordRef ref : refs) {
    std::uint8_t& first = RecordAt(ref)[0];
    first = deleted ? static_cast<std::uint8_t>(first | vec::kDeletedMark)
                    : static_cast<std::uint8_t>(first & ~vec::kDeletedMark);
  }
}

namespace {

// The part of a list that belongs to step `step` (0 = oldest).
std::span<const vec::RecordRef> StepPart(const std::vector<vec::RecordRef>& list,
                                         const std::array<std::uint32_t, 50>& counts,
                                         unsigned step) {
  // With counts 3, 1, 2, step 2 starts at 4 and has 2 references.
  std::size_t start = std::accumulate(counts.begin(), counts.begin() + step, std::size_t{0});
  return std::span<const vec::RecordRef>(list).subspan(start, counts[step]);
}

}  // namespace

// With 5 steps and position 1, index 4 is undone and the position becomes 2; the next call takes
// index 3. Once all are undone the position is 6 and the call does nothing. References stay in the
// lists so that Redo can use them.
void CVecImage::Undo() {
  if (m_stepCount < m_position) return;
  unsigned step = m_stepCount - m_position;
  SetMarks(StepPart(m_deletedRefs, m_deletedCounts, step), false);
  SetMarks(StepPart(m_createdRefs, m_createdCounts, step), true);
  ++m_position;
}

void CVecImage::Redo() {
  if (m_position == 1) return;
  // Stepping the position back first makes the formula yield the step undone last: with 5 steps,
  // position 2 becomes 1 and index 4 is redone.
  --m_position;
  unsigned step = m_stepCount - m_position;
  SetMarks(StepPart(m_deletedRefs, m_deletedCounts, step), true);
  SetMarks(StepPart(m_createdRefs, m_createdCounts, step), false);
}
