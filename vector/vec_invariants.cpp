// The record-level invariants of a CVecImage, checked from outside the edit
// code: chunk sizes and lengths, whole records in every chunk, journal counts
// that add up, and references that name the first byte of a record.
#include <set>
#include <string>
#include <vector>

#include "vector/vec_image.h"

namespace {

// Checks an image from outside and returns a line of text for each broken rule it finds; an empty
// list means that it found none. The chunks are walked first, and the reference of each whole
// record found goes into one set. The journal lists and the picked object are then looked up in
// that set, so the walk has to come before them. Last, the journal is read from its newest step to
// its oldest to work out which created records should carry the deleted mark.
std::string RefText(vec::RecordRef ref) {
  return std::to_string(vec::RefChunk(ref)) + ":" + std::to_string(vec::RefOffset(ref));
}

}  // namespace

std::vector<std::string> CheckVecInvariants(const CVecImage& image) {
  std::vector<std::string> problems;
  auto problem = [&](std::string text) { problems.push_back(std::move(text)); };

  // The function stops here because the chunk walk depends on this index to tell used chunks from
  // unused ones.
  if (image.m_lastChunk < 1 || image.m_lastChunk >= CVecImage::kMaxChunks) {
    problem("last chunk index " + std::to_string(image.m_lastChunk) + " outside 1 … 9");
    return problems;
  }
  std::set<vec::RecordRef> starts;
  // Without a buffer in chunk 1 the image counts as empty, and chunks 1 and up are not held to the
  // size rules.
  bool hasContents = image.m_chunks[1] != nullptr;
  for (unsigned chunk = 0; chunk < CVecImage::kMaxChunks; ++chunk) {
    const std::uint8_t* data = image.m_chunks[chunk].get();
    std::uint32_t used = image.m_chunkUsed[chunk];
    std::string name = "chunk " + std::to_string(chunk);
    if (chunk > image.m_lastChunk) {
      if (data || used) problem(name + " is in use after the last chunk");
      continue;
    }
    if (chunk >= 1 && hasContents) {
      if (!data) problem(name + " is missing");
      if (image.m_chunkSize[chunk] != CVecImage::kChunkBytes)
        problem(name + " is " + std::to_string(image.m_chunkSize[chunk]) + " bytes, not 61440");
      if (used > CVecImage::kMaxChunkUsed)
        problem(name + " uses " + std::to_string(used) + " bytes, more than 0xEFFF");
    }
    // The buffer of chunk 0 is exactly one byte longer than its used length: 20 used bytes need a
    // size of 21.
    if (chunk == 0 && data && used + 1 != image.m_chunkSize[0])
      problem("chunk 0 holds " + std::to_string(used) + " bytes in a buffer of " +
              std::to_string(image.m_chunkSize[0]));
    if (!data) {
      if (used) problem(name + " has a used length but no buffer");
      continue;
    }
    std::uint32_t offset = 0;
    while (offset < used) {
      // The span ends at the used length, not at the buffer's end. A polyline with a start, one
      // line and its 'e' takes 2 + 5 + 5 + 1 = 13 bytes, so the next record starts 13 further on.
      std::size_t length =
          vec::CheckedRecordLength(std::span<const std::uint8_t>(data + offset, used - offset));
      // A length of 0 would keep the loop at the same offset for ever. Later records of this chunk
      // stay out of the set, so references to them are reported as well.
      if (length == 0) {
        problem(name + ": record at " + std::to_string(offset) + " runs past the used length");
        break;
      }
      starts.insert(vec::MakeRef(chunk, offset));
      offset += static_cast<std::uint32_t>(length);
    }
  }

  unsigned steps = image.m_stepCount;
  if (steps > CVecImage::kMaxSteps) problem("more than 50 journal steps");
  // The position counts back from the newest step: 1 means all T steps are applied, T + 1 means
  // none. With T = 3 and position 2, steps 1 and 2 are applied.
  if (image.m_position < 1 || image.m_position > steps + 1)
    problem("journal position " + std::to_string(image.m_position) + " outside 1 … T + 1");
  std::size_t created = 0;
  std::size_t deleted = 0;
  for (unsigned step = 0; step < CVecImage::kMaxSteps; ++step) {
    if (step < steps) {
      created += image.m_createdCounts[step];
      deleted += image.m_deletedCounts[step];
    } else if (image.m_createdCounts[step] || image.m_deletedCounts[step]) {
      problem("counts recorded for step " + std::to_string(step + 1) + " beyond T");
    }
  }
  if (!image.m_stepOpen) {
    if (created != image.m_createdRefs.size())
      problem("created counts add up to " + std::to_string(created) + ", the list holds " +
              std::to_string(image.m_createdRefs.size()));
    if (deleted != image.m_deletedRefs.size())
      problem("deleted counts add up to " + std::to_string(deleted) + ", the list holds " +
              std::to_string(image.m_deletedRefs.size()));
  }
  for (vec::RecordRef ref : image.m_createdRefs)
    if (!starts.count(ref)) problem("created reference " + RefText(ref) + " is not a record");
  for (vec::RecordRef ref : image.m_deletedRefs)
    if (!starts.count(ref)) problem("deleted reference " + RefText(ref) + " is not a record");
  if (image.m_pickedObject != vec::kNoRecord && !starts.count(image.m_pickedObject))
    problem("picked object " + RefText(image.m_pickedObject) + " is not a record");

  // A step's records carry the marks its state says: applied steps leave
  // their created records present unless a later applied step replaced them.
  unsigned applied = steps + 1 - image.m_position;
  // Filled while walking back through the steps, so at each step it holds what later applied steps
  // replaced.
  std::set<vec::RecordRef> replacedLater;
  std::size_t createdEnd = image.m_createdRefs.size();
  std::size_t deletedEnd = image.m_deletedRefs.size();
  for (unsigned step = steps; step-- > 0;) {
    // A count larger than what is left of its list would make the subtractions below wrap around.
    if (image.m_createdCounts[step] > createdEnd || image.m_deletedCounts[step] > deletedEnd) break;
    // Each step owns a slice at the end of what is left. Counts 2, 1, 3 over six references give
    // the third step items 3 to 5, the second item 2 and the first items 0 and 1.
    std::size_t createdBegin = createdEnd - image.m_createdCounts[step];
    std::size_t deletedBegin = deletedEnd - image.m_deletedCounts[step];
    bool isApplied = step < applied;
    for (std::size_t i = createdBegin; i < createdEnd; ++i) {
      vec::RecordRef ref = image.m_createdRefs[i];
      if (!starts.count(ref)) continue;
      bool deletedMark = vec::IsDeleted(image.RecordAt(ref));
      // A record created by step 1 and replaced by step 2 should be deleted while step 2 is
      // applied, and present once only step 1 is.
      bool expectDeleted = !isApplied || replacedLater.count(ref) > 0;
      if (deletedMark != expectDeleted)
        problem("record " + RefText(ref) + " created by step " + std::to_string(step + 1) +
                (expectDeleted ? " is present" : " is marked deleted"));
    }
    if (isApplied) {
      for (std::size_t i = deletedBegin; i < deletedEnd; ++i) {
        vec::RecordRef ref = image.m_deletedRefs[i];
        if (starts.count(ref) && !vec::IsDeleted(image.RecordAt(ref)))
          problem("record " + RefText(ref) + " replaced by step " + std::to_string(step + 1) +
                  " is present");
        replacedLater.insert(ref);
      }
    }
    createdEnd = createdBegin;
    deletedEnd = deletedBegin;
  }

  // With H = 100 and Oy = 10, Ky has to be 188.
  if (image.m_ky != 2 * image.m_height - image.m_originY - 2)
    problem("Ky " + std::to_string(image.m_ky) + " is not 2·H − Oy − 2");
  if (image.m_constructionWordCount > image.m_construction.size())
    problem("construction word count beyond the buffer");
  return problems;
}
