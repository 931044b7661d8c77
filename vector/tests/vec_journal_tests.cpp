// The record store and the undo journal: copy on edit, chunks, undo and redo
// with the 50-step limit, counting, and the invariants after every change.
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "vector/tests/vec_test_support.h"

namespace {

using vectest::AddRecord;
using vectest::Bytes;
using vectest::ExpectInvariants;
using vectest::LineRecord;
using vectest::PresentRecords;
using vectest::ReplaceRecord;

// Each test starts with a fresh, empty 1000 by 800 image. No file body is loaded, so chunk 0 stays
// empty and edits store their records from chunk 1 on. If the ASSERT in SetUp fails, googletest
// skips the test body.
struct Journal : ::testing::Test {
  CVecImage image;
  void SetUp() override { ASSERT_EQ(image.Load(1000, 800), 1); }
};

TEST_F(Journal, NewImageIsEmpty) {
  EXPECT_EQ(image.ChunkData(0), nullptr);
  EXPECT_EQ(image.ChunkUsed(0), 0u);
  // Chunk 1 counts as the last chunk before anything is stored, as edits leave chunk 0 to the
  // loaded body.
  EXPECT_EQ(image.LastChunk(), 1u);
  EXPECT_EQ(image.ChunkUsed(1), 0u);
  EXPECT_TRUE(PresentRecords(image).empty());
  EXPECT_FALSE(image.CanUndo());
  EXPECT_FALSE(image.CanRedo());
  // With the origin at 0 this is 1600 - 2 = 1598.
  EXPECT_EQ(image.Ky(), 2 * 800 - 2);
  EXPECT_EQ(image.PickedObject(), vec::kNoRecord);
  EXPECT_EQ(image.GetColor(CVecImage::kLineColor), platform::Rgb(0, 255, 0));
  EXPECT_TRUE(image.Option(CVecImage::kWideLines) && image.Option(CVecImage::kFillLines));
  // With an empty journal both calls must do nothing.
  image.Undo();
  image.Redo();
  ExpectInvariants(image);
}

TEST_F(Journal, ThreePolylinesUndoTwiceRedoThenAFourthReleasesStorage) {
  Bytes first = LineRecord(0, 0, 10, 0), second = LineRecord(0, 10, 10, 10),
        third = LineRecord(0, 20, 10, 20), fourth = LineRecord(0, 30, 10, 30, 8);
  AddRecord(image, first);
  AddRecord(image, second);
  vec::RecordRef thirdRef = AddRecord(image, third);
  // Cleared here because the edits have set it; otherwise the check after the undos could not tell
  // who did.
  image.SetModified(false);
  image.Undo();
  image.Undo();
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{first});
  EXPECT_FALSE(image.IsModified());  // undo does not mark the image modified
  ExpectInvariants(image);
  image.Redo();
  EXPECT_EQ(PresentRecords(image), (std::vector<Bytes>{first, second}));
  EXPECT_TRUE(image.CanRedo());
  ExpectInvariants(image);

  // Two undos and one redo leave the third record undone but still in storage. A new edit ends the
  // chance to redo it, so its bytes are released first.
  vec::RecordRef fourthRef = AddRecord(image, fourth);
  EXPECT_FALSE(image.CanRedo());
  EXPECT_EQ(image.StepCount(), 3u);
  // The third polyline's bytes are gone: the fourth takes its place.
  EXPECT_EQ(fourthRef, thirdRef);
  // Three records of 13 bytes make 39; with the third one kept it would be 52.
  EXPECT_EQ(image.ChunkUsed(1), first.size() + second.size() + fourth.size());
  EXPECT_EQ(PresentRecords(image), (std::vector<Bytes>{first, second, fourth}));
  ExpectInvariants(image);
}

TEST_F(Journal, FiftyOneEditsGiveFiftyUndos) {
  vec::RecordRef ref = AddRecord(image, LineRecord(0, 0, 1, 0));
  // Each replacement returns a new reference, which the next one must use, since the old record is
  // now marked as deleted. With the creation this makes 51 edits.
  for (int i = 1; i <= 50; ++i) ref = ReplaceRecord(image, ref, LineRecord(0, 0, 1 + i, 0));
  // The 51st edit pushes the oldest step out of the journal, leaving the 50 replacements.
  EXPECT_EQ(image.StepCount(), 50u);
  int undos = 0;
  while (image.CanUndo()) {
    image.Undo();
    ++undos;
    ExpectInvariants(image);
  }
  EXPECT_EQ(undos, 50);
  // The first edit (the creation) is no longer undoable: its record stays.
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{LineRecord(0, 0, 1, 0)});
  while (image.CanRedo()) image.Redo();
  // The last replacement used i = 50, so its end point is 1 + 50 = 51.
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{LineRecord(0, 0, 51, 0)});
  ExpectInvariants(image);
}

TEST_F(Journal, EditAfterUndoingEveryStepOfAFullJournal) {
  for (int i = 0; i < 50; ++i) AddRecord(image, LineRecord(i, 0, i, 5));
  while (image.CanUndo()) image.Undo();
  EXPECT_TRUE(PresentRecords(image).empty());
  AddRecord(image, LineRecord(9, 9, 9, 9));
  // All fifty undone steps are dropped by the new edit, so the count restarts at 1 and the 50-step
  // limit plays no part.
  EXPECT_EQ(image.StepCount(), 1u);
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{LineRecord(9, 9, 9, 9)});
  ExpectInvariants(image);
}

TEST_F(Journal, MoveUndoRedo) {
  Bytes original = LineRecord(0, 0, 10, 10), moved = LineRecord(5, 5, 15, 15);
  vec::RecordRef ref = AddRecord(image, original);
  ReplaceRecord(image, ref, moved);
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{moved});
  image.Undo();
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{original});
  ExpectInvariants(image);
  image.Redo();
  EXPECT_EQ(PresentRecords(image), std::vector<Bytes>{moved});
  ExpectInvariants(image);
  // The original is still in storage, marked as deleted, and must not be counted.
  EXPECT_EQ(image.CountObjects().polylines, 1);
}

TEST_F(Journal, RecordsNeverSpanChunksAndTenFullChunksRefuseTheNextEdit) {
  // 200-byte records (start, one bulge, 37 lines): 307 fit below 0xEFFF in a chunk.
  vec::RecordBuilder builder;
  // The length adds up as 2 for kind and width, 5 for the start, 7 for the bulge, 37 * 5 for the
  // lines and 1 for the end: 200 bytes.
  builder.Polyline(2).Start(0, 0).Bulge(5000, 1, 1);
  for (int i = 0; i < 37; ++i) builder.Line(i, i);
  Bytes big = builder.End().Take();
  ASSERT_EQ(big.size(), 200u);

  platform::ScriptedResponder messages;
  int added = 0;
  // BeginEdit reserves the space and returns false when no chunk can take the record. The refused
  // edit is not opened, so there is no EndEdit for it.
  while (image.BeginEdit(1, 0, big.size())) {
    vec::RecordRef ref = image.AppendRecord(big);
    image.EndEdit();
    EXPECT_LE(vec::RefOffset(ref) + big.size(), CVecImage::kMaxChunkUsed);
    ++added;
  }
  EXPECT_EQ(image.LastChunk(), 9u);
  // 0xEFFF is 61439, and 61439 / 200 gives 307 records with 39 bytes left over. Chunks 1 to 9 hold
  // 9 * 307 = 2763 of them; chunk 0 gets none.
  EXPECT_EQ(added, 9 * (0xEFFF / 200));
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Not enough memory"});
  ExpectInvariants(image);
  // Still usable: undo, redo and small edits that fit.
  image.Undo();
  image.Redo();
  EXPECT_EQ(PresentRecords(image).size(), static_cast<std::size_t>(added));
  // Each record has 39 vertices: the start, the bulge and 37 lines.
  EXPECT_EQ(image.CountObjects().vertices, added * 39LL);
  ExpectInvariants(image);
}

TEST_F(Journal, ReleasingUndoneStepsAcrossChunksFreesTheLaterChunks) {
  Bytes record = LineRecord(0, 0, 1, 1);
  // Fill chunk 1, so that the next edits open chunk 2.
  vec::RecordBuilder builder;
  builder.Polyline(2).Start(0, 0);
  for (int i = 0; i < 1000; ++i) builder.Line(i, 0);
  Bytes huge = builder.End().Take();  // 5008 bytes
  // Twelve records take 60096 bytes, which fits below 61439. A thirteenth would need 65104, so it
  // opens chunk 2.
  for (int i = 0; i < 12; ++i) AddRecord(image, huge);
  ASSERT_EQ(image.LastChunk(), 1u);
  AddRecord(image, huge);
  ASSERT_EQ(image.LastChunk(), 2u);
  // The two undos take back the record in chunk 2 and the last one in chunk 1. Their storage is
  // released when the next edit begins, and the new record then follows the eleventh.
  image.Undo();
  image.Undo();
  AddRecord(image, record);
  EXPECT_EQ(image.LastChunk(), 1u);
  EXPECT_EQ(image.ChunkData(2), nullptr);
  EXPECT_EQ(image.ChunkUsed(1), 11 * huge.size() + record.size());
  ExpectInvariants(image);
}

TEST_F(Journal, PickedObjectInReleasedStorageIsForgotten) {
  AddRecord(image, LineRecord(0, 0, 1, 1));
  vec::RecordRef second = AddRecord(image, LineRecord(2, 2, 3, 3));
  image.SetPickedObject(second);
  image.SetHighlight(true);
  image.Undo();
  // The new record takes the place of the undone one, so a kept reference would silently point to
  // a different object. The pick and its highlight must go together.
  AddRecord(image, LineRecord(4, 4, 5, 5, 6));
  EXPECT_EQ(image.PickedObject(), vec::kNoRecord);
  EXPECT_FALSE(image.Highlight());
  ExpectInvariants(image);
}

// Undo and redo against a model that keeps the whole drawing after every
// step: any sequence of edits, undos and redos must show exactly the drawing
// of the model's current step, in storage order, with at most 50 steps back.
TEST_F(Journal, RandomEditsUndoAndRedoAgreeWithSnapshots) {
  // Index 0 is the empty drawing, and index n is the drawing after n steps that can still be
  // undone.
  std::vector<std::vector<Bytes>> snapshots{PresentRecords(image)};
  std::size_t current = 0;
  std::uint32_t seed = 12345;
  auto random = [&](std::uint32_t limit) {
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same sequence on each
    // run. The low 8 bits are dropped below because they repeat after short periods in such a
    // generator.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % limit;
  };
  std::vector<vec::RecordRef> present;
  // Collected again for each operation, because an edit or undo can change which references are
  // present.
  auto presentRefs = [&] {
    present.clear();
    image.ForEachPresent(
        [&](vec::RecordRef ref, const std::uint8_t*, std::size_t) { present.push_back(ref); });
  };
  for (int op = 0; op < 1500; ++op) {
    SCOPED_TRACE(op);
    presentRefs();
    // Of ten values, 0 and 1 undo, 2 and 3 redo, 4 to 6 add, 7 and 8 replace and 9 deletes. With
    // nothing present, 7 to 9 add as well.
    std::uint32_t choice = random(10);
    int size = static_cast<int>(random(200)) + 1;
    // Records of 13 … 208 bytes, so that the drawing runs over several chunks.
    vec::RecordBuilder builder;
    // The operation number goes into the coordinates, so records from different operations differ
    // even when their lengths agree.
    builder.Polyline(static_cast<int>(random(30))).Start(op, size);
    for (std::uint32_t lines = random(40) + 1; lines > 0; --lines) builder.Line(op + size, -size);
    Bytes record = builder.End().Take();
    if (choice < 2) {
      image.Undo();
      // At either end of the history the image must ignore the call, and the model's index stays
      // put in the same way.
      if (current > 0) --current;
    } else if (choice < 4) {
      image.Redo();
      if (current + 1 < snapshots.size()) ++current;
    } else {
      if (choice < 7 || present.empty()) {
        AddRecord(image, record);
      } else if (choice < 9) {
        ReplaceRecord(image, present[random(static_cast<std::uint32_t>(present.size()))], record);
      } else {
        ASSERT_TRUE(image.BeginEdit(0, 1, 0));
        image.MarkReplaced(present[random(static_cast<std::uint32_t>(present.size()))]);
        image.EndEdit();
      }
      // Drops the undone drawings. With 5 snapshots and current 2, three remain, the new one
      // becomes number 3 and nothing is left to redo.
      snapshots.resize(current + 1);
      // The model takes the new drawing from the image itself; what is tested is that later undos
      // and redos come back to exactly this list.
      snapshots.push_back(PresentRecords(image));
      ++current;
      // Steps beyond the fifty newest can no longer be undone.
      if (snapshots.size() > CVecImage::kMaxSteps + 1) {
        // 52 snapshots would mean 51 steps back. Removing the oldest shifts the others down by
        // one, so the index has to follow.
        snapshots.erase(snapshots.begin());
        --current;
      }
    }
    ASSERT_EQ(PresentRecords(image), snapshots[current]);
    ASSERT_EQ(image.CanUndo(), current > 0);
    ASSERT_EQ(image.CanRedo(), current + 1 < snapshots.size());
    if (op % 25 == 0) ExpectInvariants(image);
  }
  // Makes sure the run really went beyond one chunk.
  EXPECT_GE(image.LastChunk(), 2u);
  ExpectInvariants(image);
}

TEST_F(Journal, InvariantCheckerReportsBrokenState) {
  vec::RecordRef first = AddRecord(image, LineRecord(0, 0, 1, 1));
  AddRecord(image, LineRecord(2, 2, 3, 3));
  // The checker must be silent on a sound image first, or the counts below would prove nothing.
  EXPECT_TRUE(CheckVecInvariants(image).empty());
  image.SetPickedObject(first + 1);  // inside a record, not at its start
  EXPECT_EQ(CheckVecInvariants(image).size(), 1u);
  image.SetPickedObject(first);
  image.RecordAt(first)[0] |= vec::kDeletedMark;  // hidden behind the journal's back
  EXPECT_EQ(CheckVecInvariants(image).size(), 1u);
  // Undoes the previous damage so that the next one is tested alone. The cast is needed because ~
  // yields an int.
  image.RecordAt(first)[0] &= static_cast<std::uint8_t>(~vec::kDeletedMark);
  image.ChunkData(1)[image.ChunkUsed(1) - 1] = 'L';  // the last record loses its 'e'
  // Asks just for some report, since one broken record end may violate more than one rule.
  EXPECT_FALSE(CheckVecInvariants(image).empty());
}

TEST_F(Journal, CountObjects) {
  vec::RecordBuilder builder;
  // Four vertices, one line and two arcs: a bulge entry counts as an arc.
  builder.Polyline(2).Start(0, 0).Line(1, 0).Bulge(100, 2, 0).ArcByCentre(true, 3, 0, 4, 0).End();
  AddRecord(image, builder.Take());
  AddRecord(image, vec::RecordBuilder()
                       .Region(1)
                       .Start(0, 0)
                       .ArcByCentre(false, 1, 1, 2, 2)
                       .Line(0, 0)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder().Polyline(2).Start(5, 5).End().Take());
  AddRecord(image, vec::RecordBuilder().Circle(2, 10, 0, 0).Take());
  vec::RecordRef gone = AddRecord(image, vec::RecordBuilder().SolidCircle(1, 10, 0, 0).Take());
  AddRecord(image, vec::RecordBuilder().SolidCircle(0, 10, 0, 0).Take());
  ASSERT_TRUE(image.BeginEdit(0, 1, 0));
  image.MarkReplaced(gone);
  image.EndEdit();
  VecObjectCounts counts = image.CountObjects();
  EXPECT_EQ(counts.circles, 2);
  // A region counts as a polyline, and so does the polyline that is a single start.
  EXPECT_EQ(counts.polylines, 3);
  EXPECT_EQ(counts.vertices, 4 + 3 + 1);
  EXPECT_EQ(counts.arcs, 2 + 1);
  EXPECT_EQ(counts.lines, 1 + 1);
  // Undoing the deletion clears the mark, and the solid circle is counted again.
  image.Undo();
  EXPECT_EQ(image.CountObjects().circles, 3);
}

TEST_F(Journal, DeletedMarkReadsAsTheMarkedKindBytes) {
  struct Case {
    Bytes record;
    // The kind byte with its top bit set: 'P' is 0x50 and becomes 0xD0, 'C' is 0x43 and becomes
    // 0xC3.
    std::uint8_t marked;
  } cases[] = {{LineRecord(0, 0, 1, 1), 0xD0},
               {vec::RecordBuilder().Region(1).Start(0, 0).End().Take(), 0xF0},
               {vec::RecordBuilder().Circle(2, 5, 0, 0).Take(), 0xC3},
               {vec::RecordBuilder().SolidCircle(1, 5, 0, 0).Take(), 0xE3}};
  for (const Case& c : cases) {
    vec::RecordRef ref = AddRecord(image, c.record);
    ASSERT_TRUE(image.BeginEdit(0, 1, 0));
    image.MarkReplaced(ref);
    image.EndEdit();
    EXPECT_EQ(image.RecordAt(ref)[0], c.marked);
    // The length must be readable in spite of the mark, because a walk through a chunk has to step
    // over deleted records.
    EXPECT_EQ(vec::RecordLength(image.RecordAt(ref)), c.record.size());
  }
  EXPECT_TRUE(PresentRecords(image).empty());
  ExpectInvariants(image);
}

TEST_F(Journal, EditColorsStoresOnlyAcceptedColours) {
  EXPECT_EQ(image.EditColors(), 0);  // no dialog installed
  bool accept = false;
  // The dialog is shared by all images and captures the local variable accept by reference, so the
  // test must remove it before returning.
  CVecImage::SetColorsDialog([&](std::array<platform::Color, 4>& colors) {
    EXPECT_EQ(colors[CVecImage::kLineColor], platform::Rgb(0, 255, 0));
    // Changes the colours even when the dialog is then refused, which shows that it works on a
    // copy.
    colors[CVecImage::kArcColor] = platform::Rgb(1, 2, 3);
    return accept;
  });
  EXPECT_EQ(image.EditColors(), 0);
  EXPECT_EQ(image.GetColor(CVecImage::kArcColor), platform::Rgb(0, 0, 255));
  EXPECT_FALSE(image.IsModified());
  accept = true;
  EXPECT_EQ(image.EditColors(), 1);
  EXPECT_EQ(image.GetColor(CVecImage::kArcColor), platform::Rgb(1, 2, 3));
  EXPECT_TRUE(image.IsModified());
  CVecImage::SetColorsDialog(nullptr);
}

TEST_F(Journal, ConstructionBuffer) {
  EXPECT_FALSE(image.AddConstructionArcVertex(1, 2, 3, 4));  // an arc needs a start
  EXPECT_TRUE(image.AddConstructionVertex(10, 20));
  EXPECT_TRUE(image.AddConstructionArcVertex(1, 2, 3, 4));
  EXPECT_TRUE(image.AddConstructionVertex(5, 6));
  // A plain vertex takes three words, beginning with 0, and an arc vertex takes five, beginning
  // with 1: 3 + 5 + 3 = 11 words for three vertices.
  EXPECT_EQ(image.ConstructionVertexCount(), 3u);
  EXPECT_EQ(
      std::vector<std::int32_t>(image.ConstructionWords().begin(), image.ConstructionWords().end()),
      (std::vector<std::int32_t>{0, 10, 20, 1, 1, 2, 3, 4, 0, 5, 6}));
  EXPECT_TRUE(image.RemoveLastConstructionVertex());
  EXPECT_TRUE(image.RemoveLastConstructionVertex());
  // The first vertex cannot be removed this way; ClearConstruction is needed for that.
  EXPECT_FALSE(image.RemoveLastConstructionVertex());
  EXPECT_EQ(image.ConstructionWords().size(), 3u);
  int accepted = 0;
  while (image.AddConstructionVertex(accepted, 0)) ++accepted;
  // One more vertex would need 2049 words, so the last two words stay unused. The loop accepts
  // 681, as one vertex was there already.
  EXPECT_EQ(image.ConstructionWords().size(), 2046u);  // 2048 words hold 682 vertices
  image.ClearConstruction();
  EXPECT_EQ(image.ConstructionVertexCount(), 0u);
}

}  // namespace
