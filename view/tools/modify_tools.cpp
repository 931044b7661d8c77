// The modification tools, the edits they make through the VEC image, and
// Undo and Redo with the repaint of only what a step changed.
#include <algorithm>
#include <cmath>

#include "vector/vec_edit_records.h"
#include "vector/vec_record.h"
#include "vector/vec_shape.h"
#include "view/tools/vec_tools.h"

namespace view {

using platform::Point;
using platform::Rect;

namespace {

// Pick masks of the tools.
constexpr int kMaskObjects = 0x17;   // delete, move, clone, rotate
// These masks are sets of bits: this one is 0x17 without 0x10, the next is 0x17 without 4.
constexpr int kMaskUnfilled = 7;     // set width, break
constexpr int kMaskSegments = 0x13;  // move vertex, bulge, insert and delete vertex
constexpr int kMaskArcs = 0x12;      // straighten
constexpr int kMaskPolylines = 3;    // join
constexpr int kMaskCircles = 0x14;   // change radius

// Half the widest line (30 image pixels) in VEC units: a drawn object
// reaches this far beyond its geometry.
constexpr int kWidthReach = 32;
// Device pixels beyond that for round pen ends and vertex marks.
constexpr int kDevicePad = 4;

}  // namespace

// Carries each tool through its clicks. m_pickState is negative until an object is picked;
// m_anchorSet marks the pick in the tools that do not use it, and m_savedSet tells that a base
// point is chosen. A click that misses returns without changing the stage, so the user can try
// again. A completed change runs through RunEdit, which records its area, and mostly ends in
// FinishEdit.
void ToolMachine::ModifyDown(MouseButton button, Point v, int modifiers) {
  CVecImage& image = m_host.Image();
  bool left = button == MouseButton::Left;
  // Shows the prompt at once and keeps it for the later mouse moves; places that set just m_prompt
  // leave the display to the next move.
  auto showPrompt = [&](unsigned prompt) {
    m_prompt = prompt;
    ShowStatus(PointText(v), prompt);
  };
  switch (m_nMode) {
    case 5:  // delete: pick, then confirm with the right button
      if (left) {
        // Once an object is picked, further left clicks are ignored, so the highlighted object is
        // the one deleted.
        if (m_anchorSet || !PickAt(v, kMaskObjects)) return;
        HighlightPicked();
        m_anchorSet = true;
        showPrompt(57694);
      } else if (m_anchorSet) {
        RunEdit([&] { return image.DeletePicked(); }, true);
        FinishEdit();
      }
      return;
    case 6:  // set width
      if (!left || !PickAt(v, kMaskUnfilled)) return;
      ReadDrawingWidth();
      RunEdit([&] { return image.SetPickedWidth(); }, true);
      FinishEdit();
      return;
    case 7:   // move
    case 15:  // clone
    case 18:  // rotate
      if (!left) return;
      // Three clicks: the object, the base point, the target. The edit receives the offset between
      // the last two.
      if (m_pickState < 0) {
        if (!PickAt(v, kMaskObjects)) return;
        HighlightPicked();
        m_host.SetCursor(ToolCursor::Cross);
        m_pickState = 1;
        m_anchorSet = true;
        showPrompt(57764);
      } else if (!m_savedSet) {
        m_saved = Snapped(v, modifiers, nullptr);
        m_savedSet = true;
        m_anchor = m_saved;
        AddMarker(m_saved);
        m_prompt = m_nMode == 15 ? 57741 : 57713;
      } else {
        Point p = Snapped(v, modifiers, &m_saved);
        int dx = p.x - m_saved.x;
        int dy = p.y - m_saved.y;
        // The moving figures are taken away before the edit changes the object they show.
        RemoveFigures();
        if (m_nMode == 7) {
          RunEdit([&] { return image.MovePicked(dx, dy); }, true);
        } else if (m_nMode == 15) {
          // The original stays where it is, so its area need not be repainted; moving and rotating
          // pass true because the old place changes as well.
          RunEdit([&] { return image.ClonePicked(dx, dy); }, false);
        } else {
          // The rotation is given as a centre and a direction, not as an angle; MoveInTool
          // displays the angle of this same offset.
          RunEdit([&] { return image.RotatePicked(m_saved.x, m_saved.y, dx, dy); }, true);
        }
        FinishEdit();
      }
      return;
    case 8:  // move vertex
      if (!left) return;
      // Four clicks: the object, its vertex, the base point, the target. m_pickState goes from
      // negative to 0 to 1, and m_savedSet separates the last two.
      if (m_pickState < 0) {
        if (!PickAt(v, kMaskSegments)) return;
        HighlightPicked();
        m_pickState = 0;
        showPrompt(57714);
      } else if (m_pickState == 0) {
        Point at = ImageOf(v);
        if (!image.FindPickedVertex(at.x, at.y, Tolerance())) return;
        m_vertex = ViewOf(at.x, at.y);
        m_pickState = 1;
        m_host.SetCursor(ToolCursor::Cross);
        m_squareShown = true;
        DrawOnBackBuffer([&](platform::Dc& dc) { DrawVertexSquare(dc); });
        // The vertex square is drawn straight to the back buffer, so its surroundings, 8 view
        // units each way, are noted for repainting.
        AddDirty({m_vertex.x - 8, m_vertex.y - 8, m_vertex.x + 8, m_vertex.y + 8});
        showPrompt(57764);
      } else if (!m_savedSet) {
        m_saved = Snapped(v, modifiers, nullptr);
        m_savedSet = true;
        AddMarker(m_saved);
        m_prompt = 57715;
      } else {
        Point p = Snapped(v, modifiers, &m_saved);
        int dx = p.x - m_saved.x;
        int dy = p.y - m_saved.y;
        RemoveFigures();
        RunEdit([&] { return image.MovePickedVertex(dx, dy); }, true);
        FinishEdit();
      }
      return;
    case 9:  // change arc bulge
      if (!left) return;
      if (!m_anchorSet) {
        if (!PickAt(v, kMaskSegments)) return;
        m_anchorSet = true;
        showPrompt(57717);
      } else {
        Point p = Snapped(v, modifiers, nullptr);
        RemoveRubber();
        RunEdit([&] { return image.SetPickedBulge(p.x, p.y); }, true);
        FinishEdit();
      }
      return;
    case 10:  // straighten
      if (!left || !PickAt(v, kMaskArcs)) return;
      RunEdit([&] { return image.StraightenPicked(); }, true);
      FinishEdit();
      return;
    case 11:  // join
      if (!left || !PickAt(v, kMaskPolylines)) return;
      // The second pick replaces the first in the image, so the first object and its nearer end
      // are kept here. A second click on the same object is ignored.
      if (!m_anchorSet) {
        m_anchorSet = true;
        m_joinFirst = image.PickedObject();
        m_joinEnd = image.NearerEnd();
        HighlightPicked();
        showPrompt(57720);
      } else if (image.PickedObject() != m_joinFirst) {
        RunEdit([&] { return image.JoinPicked(m_joinFirst, m_joinEnd); }, true);
        FinishEdit();
      }
      return;
    case 12:  // break
    case 13:  // insert vertex
      if (!left) return;
      if (!m_anchorSet) {
        if (!PickAt(v, m_nMode == 12 ? kMaskUnfilled : kMaskSegments)) return;
        m_anchorSet = true;
        HighlightPicked();
        m_host.SetCursor(ToolCursor::Cross);
        showPrompt(m_nMode == 12 ? 57722 : 57724);
        return;
      }
      if (m_nMode == 12) {
        // With Shift the break is at a vertex near the raw point.
        bool atVertex = (modifiers & kShift) != 0;
        Point p = v;
        if (!atVertex) {
          Point logical;
          AdjustPoint(logical, p, nullptr);
        }
        Point at = ImageOf(p);
        if (!image.FindPosition(at.x, at.y, Tolerance(), atVertex ? 1 : 0)) return;
        image.SetHighlight(false);
        // The highlight goes first; the break then marks its point on the picture.
        Rect area = m_dirty;
        // The pick and the collected area are saved across EndTool and put back, since BreakPicked
        // works on the picked segment and RunEdit stores m_dirty with the step.
        vec::RecordRef picked = image.PickedObject();
        int segment = image.PickedSegment();
        EndTool(true, true);
        m_dirty = area;
        image.SetPickedObject(picked);
        image.SetPickedSegment(segment);
        DrawOnBackBuffer([&](platform::Dc& dc) {
          Point scroll = m_host.ScrollPosition();
          // The edit runs inside the drawing callback because BreakPicked needs the device context
          // of the back buffer.
          RunEdit([&] { return image.BreakPicked(dc, m_host.Scale(), scroll.x, scroll.y); }, true);
        });
        // The tool has already ended, so the pick and area restored above are cleared by hand. A
        // right edge below the left one means empty.
        image.SetPickedObject(vec::kNoRecord);
        m_dirty = {0, 0, -1, -1};
        return;
      } else {
        Point p = Snapped(v, modifiers, nullptr);
        Point at = ImageOf(p);
        if (!image.FindPosition(at.x, at.y, Tolerance(), 0)) return;
        m_host.SetModifiedAndUpdateItems();
        image.SetHighlight(false);
        m_host.RepaintRect(ClientAreaOf(m_dirty));
        int inserted = 0;
        DrawOnBackBuffer([&](platform::Dc& dc) {
          Point scroll = m_host.ScrollPosition();
          // The result is carried out of the callback, as it decides whether the tool goes on or
          // ends.
          inserted = RunEdit(
              [&] { return image.InsertVertex(dc, m_host.Scale(), scroll.x, scroll.y); }, true);
        });
        if (!inserted) {
          EndTool(true, true);
          return;
        }
        // The tool goes on as Move vertex with the new vertex chosen and
        // its point as the base: the next click moves it.
        m_nMode = 8;
        // With these values the next click lands in the last branch of case 8, which moves the
        // vertex by the offset from m_saved.
        m_pickState = 1;
        m_saved = ViewOf(image.SplitX(), image.SplitY());
        m_savedSet = true;
        m_vertex = m_saved;
        m_host.SetCursor(ToolCursor::Pick);
        m_prompt = 57714;
        ShowStatus(PointText(p), 57714);
      }
      return;
    case 14:  // delete vertex
      if (!left) return;
      if (m_pickState < 0) {
        if (!PickAt(v, kMaskSegments)) return;
        HighlightPicked();
        m_pickState = 0;
        showPrompt(57725);
      } else {
        Point at = ImageOf(v);
        if (!image.FindPickedVertex(at.x, at.y, Tolerance())) return;
        m_pickState = 1;
        // Control is passed on as 1 to DeletePickedVertex, the plain click as 0.
        bool arc = (modifiers & kControl) != 0;
        RunEdit([&] { return image.DeletePickedVertex(arc ? 1 : 0); }, true);
        FinishEdit();
      }
      return;
    case 16:  // change radius
      if (!left) return;
      if (!m_anchorSet) {
        if (!PickAt(v, kMaskCircles)) return;
        int x = 0;
        int y = 0;
        // Vertex 0 of the picked object becomes the anchor, from which the rubber circle and the
        // displayed radius are measured.
        if (!image.GetPickedVertex(0, x, y)) return;
        m_anchor = ViewOf(x, y);
        m_anchorSet = true;
        showPrompt(57692);
      } else {
        Point p = Snapped(v, modifiers, nullptr);
        RemoveRubber();
        RunEdit([&] { return image.SetPickedRadius(p.x, p.y); }, true);
        FinishEdit();
      }
      return;
    default:
      return;
  }
}

void ToolMachine::FinishEdit() {
  m_host.Image().SetHighlight(false);
  EndTool(true, true);
}

// ---- The area of an edit ---------------------------------------------------------------

ToolMachine::EditMark ToolMachine::MarkEnd() const {
  CVecImage& image = m_host.Image();
  // New records are appended behind this position, so it separates the records of an edit from the
  // older ones.
  return {image.LastChunk(), image.ChunkUsed(image.LastChunk())};
}

// An empty area is ignored, and the first real one replaces the empty m_dirty. Forming a union
// with {0, 0, -1, -1} would wrongly draw in the origin.
void ToolMachine::AddDirty(Rect area) {
  if (area.right < area.left) return;
  if (m_dirty.right < m_dirty.left) {
    m_dirty = area;
    return;
  }
  m_dirty = {std::min(m_dirty.left, area.left), std::min(m_dirty.top, area.top),
             std::max(m_dirty.right, area.right), std::max(m_dirty.bottom, area.bottom)};
}

// Rounds outwards so that no part is cut off: edges at 10.3 and 20.2 become 10 and 21. Top and
// bottom are subtracted from Ky because the y axis is reversed.
void ToolMachine::AddRecordBounds(const std::uint8_t* record) {
  vec::Bounds bounds = vec::BoundsOfRecord(record);
  if (bounds.Empty()) return;
  CVecImage& image = m_host.Image();
  // Record coordinates (y up) to the view's VEC units (y down).
  AddDirty({static_cast<int>(std::floor(image.OriginX() + bounds.left)),
            static_cast<int>(std::floor(image.Ky() - bounds.top)),
            static_cast<int>(std::ceil(image.OriginX() + bounds.right)),
            static_cast<int>(std::ceil(image.Ky() - bounds.bottom))});
}

void ToolMachine::AddPickedBounds() {
  if (const std::uint8_t* record = vec::PresentPicked(m_host.Image())) AddRecordBounds(record);
}

// Walks the records appended since the mark, stepping by their lengths. From chunk 2 with 120
// used, it starts at offset 120 there and at 0 in the chunks after it. Deleted records are
// skipped, as they show nothing.
void ToolMachine::AddNewRecordBounds(EditMark mark) {
  CVecImage& image = m_host.Image();
  for (unsigned chunk = mark.chunk; chunk <= image.LastChunk(); ++chunk) {
    const std::uint8_t* data = image.ChunkData(chunk);
    if (!data) continue;
    std::uint32_t offset = chunk == mark.chunk ? mark.used : 0;
    while (offset < image.ChunkUsed(chunk)) {
      const std::uint8_t* record = data + offset;
      if (!vec::IsDeleted(record)) AddRecordBounds(record);
      offset += static_cast<std::uint32_t>(vec::RecordLength(record));
    }
  }
}

Rect ToolMachine::ClientAreaOf(Rect area) {
  Point a = ClientOf({area.left - kWidthReach, area.top - kWidthReach});
  Point b = ClientOf({area.right + kWidthReach, area.bottom + kWidthReach});
  Rect client = m_host.ClientRect();
  // The result is cut to the client area, so an area scrolled out of view comes out empty and
  // callers must allow for that. The added 1 makes the right and bottom edges exclusive.
  return {std::max(client.left, a.x - kDevicePad), std::max(client.top, a.y - kDevicePad),
          std::min(client.right, b.x + kDevicePad + 1),
          std::min(client.bottom, b.y + kDevicePad + 1)};
}

// ---- The journal's areas -----------------------------------------------------------------

ToolMachine::JournalSnapshot ToolMachine::Snapshot() const {
  CVecImage& image = m_host.Image();
  return {image.StepCount(), image.Position(), image.LastChunk(),
          image.ChunkUsed(image.LastChunk())};
}

// Keeps one entry per step but makes each empty, which RepaintStep takes as unknown and answers
// with a full repaint.
void ToolMachine::ForgetStepAreas() {
  m_stepAreas.assign(m_host.Image().StepCount(), Rect{0, 0, -1, -1});
}

// Runs an edit and keeps m_stepAreas parallel to the journal, one area per step with the oldest
// first. The area is what m_dirty has already collected, plus the picked object before the edit
// and the new records after it.
int ToolMachine::RunEdit(const std::function<int()>& edit, bool replacesPicked) {
  CVecImage& image = m_host.Image();
  JournalSnapshot before = Snapshot();
  // Another view or a reload may have changed the journal since: then the
  // areas no longer match its steps.
  bool inStep = before == m_seen && m_stepAreas.size() == before.steps;
  EditMark mark = MarkEnd();
  // This has to happen before the edit, after which the old shape may no longer be found.
  if (replacesPicked) AddPickedBounds();
  int result = edit();
  if (result == 1) {
    AddNewRecordBounds(mark);
    if (!inStep) {
      ForgetStepAreas();
    } else {
      // The journal dropped the undone steps and, at its limit, the oldest.
      if (before.position > 1) m_stepAreas.resize(before.steps - (before.position - 1));
      // Position 1 means that nothing is undone. With 5 steps and position 3, two areas have just
      // been cut off, 3 remain, and the new one makes 4.
      if (m_stepAreas.size() >= CVecImage::kMaxSteps) m_stepAreas.erase(m_stepAreas.begin());
      m_stepAreas.push_back(m_dirty);
      // If the counts still differ, the areas cannot be matched to steps, and full repaints are
      // the way out.
      if (m_stepAreas.size() != image.StepCount()) ForgetStepAreas();
    }
  } else if (!inStep || !(Snapshot() == before)) {
    // An edit without success keeps the areas only if they matched before and the journal is
    // unchanged.
    ForgetStepAreas();
  }
  m_seen = Snapshot();
  m_toolSnapshot = m_seen;
  return result;
}

// Undo and redo of a step use the same area, since it covers both the old and the new state. A
// known area outside the window needs no repaint.
void ToolMachine::RepaintStep(std::size_t step) {
  if (step < m_stepAreas.size() && m_stepAreas[step].right >= m_stepAreas[step].left) {
    Rect client = ClientAreaOf(m_stepAreas[step]);
    if (!client.Empty()) m_host.RepaintRect(client);
    return;
  }
  m_host.RepaintAll();
}

void ToolMachine::Undo() {
  CVecImage& image = m_host.Image();
  if (m_nMode != 0 || !image.CanUndo()) return;
  if (!(Snapshot() == m_seen) || m_stepAreas.size() != image.StepCount()) ForgetStepAreas();
  // Taken before Undo moves the position: with 5 steps and position 1 this is index 4, the newest
  // step.
  std::size_t step = image.StepCount() - image.Position();
  image.Undo();
  m_seen = Snapshot();
  RepaintStep(step);
}

void ToolMachine::Redo() {
  CVecImage& image = m_host.Image();
  if (m_nMode != 0 || !image.CanRedo()) return;
  if (!(Snapshot() == m_seen) || m_stepAreas.size() != image.StepCount()) ForgetStepAreas();
  // The step to redo lies one behind the position: with 5 steps and position 2 it is index 4, the
  // step that was undone last.
  std::size_t step = image.StepCount() - (image.Position() - 1);
  image.Redo();
  m_seen = Snapshot();
  RepaintStep(step);
}

}  // namespace view
