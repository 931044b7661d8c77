// The document's opening, prompts and commands.
#include "app/vec_doc.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>

#include "app/intel_bin.h"
#include "app/matrix_file.h"
#include "app/srvr_item.h"
#include "app/vectorization.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/spawn.h"
#include "platform/string_table.h"
#include "raster/binarize.h"
#include "raster/raster_factory.h"
#include "raster/save_raster.h"
#include "raster/threshold.h"
#include "vector/dxf_r2000.h"
#include "vector/svg_export.h"
#include "view/command_ids.h"
#include "view/dialogs/binarize_dialog.h"
#include "view/dialogs/image_info_sheet.h"
#include "view/dialogs/new_image_dialog.h"
#include "view/dialogs/tiff_options_dialog.h"
#include "view/dialogs/vectorization_options_dialog.h"
#include "view/print/page_setup.h"
#include "view/print/vec_print.h"
#include "view/vec_view.h"

namespace app {
namespace {

// Both are process-wide and shared by the documents: the double-size choice lasts until the
// program ends, and the counter numbers new drawings, so two untitled documents don't get the same
// title.
bool g_doubleSize = false;
unsigned g_untitledCounter = 0;

std::string FileNameOf(const std::string& path) {
  // Without a slash the whole string is the name; "/scans/a.tif" gives "a.tif".
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with the text after its last '.' replaced by `extension`
// (appended after a '.' when the name has none).
std::string WithExtension(const std::string& path, const std::string& extension) {
  // A dot counts as the start of an extension only if it comes after the last slash. "/a.b/scan"
  // with "vec" therefore becomes "/a.b/scan.vec" and not "/a.vec", while "/a/scan.tif" becomes
  // "/a/scan.vec".
  std::size_t dot = path.find_last_of('.');
  std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + "." + extension;
  return path.substr(0, dot + 1) + extension;
}

// Cuts a title at its first '(' and also drops the character before it, the space that sets off
// the zoom text: "scan.tif - scan.vec (50%)" becomes "scan.tif - scan.vec". The test for paren > 0
// keeps paren - 1 from wrapping around in the unsigned type.
std::string CutBeforeZoom(const std::string& title) {
  std::size_t paren = title.find('(');
  if (paren != std::string::npos && paren > 0) return title.substr(0, paren - 1);
  return title;
}

// The modeless window that stands over the image while a run writes its
// files ("Vectorization" with "Prepare vectorization...", "Binarization"
// with "Prepare binarization..."), centred on a screen point.
class PrepareWindow {
 public:
  PrepareWindow(QWidget* parent, QPoint centre,
                platform::StringId title = platform::IDS_VECTORIZATION_TITLE,
                platform::StringId text = platform::IDS_PREPARE_VECTORIZATION,
                const char* objectName = "prepareVectorization")
      : m_dialog(parent) {
    m_dialog.setWindowTitle(platform::LoadString(title));
    m_dialog.setObjectName(objectName);
    auto* layout = new QVBoxLayout(&m_dialog);
    layout->addWidget(new QLabel(platform::LoadString(text)));
    m_dialog.adjustSize();
    // A null point, (0, 0), means that no centre is known, and the dialog then stays where Qt puts
    // it. Otherwise half its size is taken off: a 200 by 60 window centred on (500, 400) goes to
    // (400, 370). The size is right only after adjustSize.
    if (!centre.isNull())
      m_dialog.move(centre - QPoint(m_dialog.width() / 2, m_dialog.height() / 2));
    m_dialog.show();
    // The caller goes on to work without returning to the event loop, so the window has to be
    // painted here or it could stay blank. User input is held back so that no click or key can
    // start another command in the middle of this one.
    m_dialog.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // Hides the window without destroying it, so calling this again does no harm; the object lives
  // until its scope ends.
  void Close() { m_dialog.hide(); }

 private:
  QDialog m_dialog;
};

}  // namespace

bool DoubleSizeSetting() { return g_doubleSize; }
void SetDoubleSizeSetting(bool on) { g_doubleSize = on; }

// A drawing without a path is plain "Untitled", with no number, unlike the base title of a new
// document. The save and attach commands read this name before they change the drawing, because
// RebuildTitle needs the old one to find it in the title.
std::string VecFileName(const CVecImage& image) {
  if (image.Path().empty()) return "Untitled";
  return FileNameOf(image.Path());
}

// The manager is held by reference, so it must outlive the document.
CVecDoc::CVecDoc(DocumentManager& manager) : m_manager(manager) {}

CVecDoc::~CVecDoc() { m_vec.FreeContents(); }

// Gives "scan.tif - scan.vec" when a raster is open, or "scan.tif - Untitled" when its drawing has
// no file yet. A vector-only document shows just its base title.
std::string CVecDoc::InitialTitle() const {
  std::string title = m_baseTitle;
  if (m_raster) title += " - " + VecFileName(m_vec);
  return title;
}

// ---- New and Open ------------------------------------------------------------------

bool CVecDoc::OnNewDocument() {
  NewImageValues values;
  if (!RunNewImageDialog(m_manager.DialogParent(), &values)) return false;
  NewImagePixelSize size = NewImagePixels(values);
  // The old contents go only after the dialog is confirmed, so Cancel leaves the document as it
  // was.
  m_vec.FreeContents();
  m_height = size.height;
  m_width = size.width;
  if (!m_vec.Load(m_width, m_height)) return false;
  m_vec.SetColors(values.colors);
  // A fresh empty drawing has nothing worth saving; with the flag cleared here, closing it at once
  // brings no question.
  m_vec.SetModified(false);
  m_vec.SetResolution(static_cast<unsigned>(values.resolution));
  m_vectorOnly = true;
  // The counter moves only once the drawing exists, so a cancelled dialog uses up no number and
  // the first new document is "Untitled1".
  m_baseTitle = "Untitled" + std::to_string(++g_untitledCounter);
  m_strTitle = m_baseTitle;
  return true;
}

bool CVecDoc::OnOpenVecBytes(std::span<const std::uint8_t> bytes) {
  // No file stands behind the drawing: it has no path, so that Save asks
  // for a name, and it counts as changed, so that closing asks to save it.
  if (!m_vec.LoadBytes(bytes, std::string())) return false;
  m_width = m_vec.Width();
  m_height = m_vec.Height();
  m_vectorOnly = true;
  m_vec.SetModified(true);
  m_baseTitle = "Untitled" + std::to_string(++g_untitledCounter);
  m_strTitle = m_baseTitle;
  return true;
}

bool CVecDoc::OpenRaster(const std::string& path) {
  std::unique_ptr<raster::CRasterImage> image =
      raster::CreateRasterImage(raster::RasterExtension(path));
  // Returning true here leaves m_raster as it was, so success does not mean that a raster is
  // present. Callers that need one must test m_raster as well.
  if (!image) return true;  // no raster kind: a VEC file or another name
  if (!image->Open(path)) return false;
  if (image->Bpp() > 1) {
    // The gray ramp of the document's palette: entry i = i · 256 / 2^bpp.
    std::vector<platform::Color> palette(std::size_t{1} << image->Bpp());
    // At 4 bits per pixel the step is 16 and the 16 entries run 0, 16, ... 240; at 8 bits the step
    // is 1 and they run 0 to 255.
    unsigned step = 256u >> image->Bpp();
    for (std::size_t i = 0; i < palette.size(); ++i) {
      auto level = static_cast<std::uint8_t>(i * step);
      palette[i] = platform::Rgb(level, level, level);
    }
    image->SetPalette(palette);
  }
  // The member is replaced only after the file has opened and its palette is set, so a failed open
  // leaves the earlier raster and the size fields alone.
  m_raster = std::move(image);
  m_vectorOnly = false;
  m_grayscale = m_raster->Bpp() > 1;
  m_width = static_cast<int>(m_raster->Width());
  m_height = static_cast<int>(m_raster->Height());
  return true;
}

// Opens the raster first, because its size is what an empty drawing takes when no VEC file lies
// beside it. For a name ending in ".vec" no raster is created and the derived VEC path is the file
// itself, so the same branch loads it as a vector-only document.
bool CVecDoc::OnOpenDocument(const std::string& path) {
  if (path.size() <= 3) return false;
  m_path = path;
  m_baseTitle = FileNameOf(path);
  if (!OpenRaster(path)) return false;
  std::string vecPath = WithExtension(path, "vec");
  if (platform::FileExists(vecPath)) {
    m_vec.FreeContents();
    if (!m_vec.Load(vecPath)) {
      platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_OPEN_FILE));
      return false;
    }
    // With a raster present the document keeps the raster's size, even if the attached drawing has
    // another; a drawing on its own sets the size.
    if (!m_raster) {
      m_width = m_vec.Width();
      m_height = m_vec.Height();
    }
  } else if (!m_raster && raster::RasterExtension(path) == "vec") {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_OPEN_FILE));
    return false;
  } else {
    // With neither a raster nor a VEC file to take a size from, the empty drawing is 1000 by 1000.
    if (!m_raster) m_width = m_height = 1000;
    if (!m_vec.Load(m_width, m_height)) return false;
    // The empty drawing takes its resolution from the scan it will lie over. A loaded VEC file is
    // left with its own.
    if (m_raster) m_vec.SetResolution(ResultResolution(*m_raster));
  }
  m_strTitle = m_baseTitle;
  return true;
}

// ---- Prompts ------------------------------------------------------------------------

std::string CVecDoc::DefaultVecName() const {
  // The VEC name beside the document's file: "/a/scan.tif" proposes "/a/scan.vec". A document
  // without a path proposes nothing.
  return m_path.empty() ? std::string() : WithExtension(m_path, "vec");
}

void CVecDoc::PrepareDefaultName() { m_vec.SetDefaultName(DefaultVecName()); }

// Returns true when the caller may go on to discard or replace the drawing: it is unchanged, the
// user chose No, or the save succeeded. A save that doesn't return 1 counts as Cancel, so changes
// are not lost when writing fails. No leaves the modified flag set.
bool CVecDoc::VecClosePrompt() {
  if (!m_vec.IsModified()) return true;
  platform::Answer answer =
      platform::MessageBox(platform::LoadString(m_raster ? platform::IDS_ATTACHED_VEC_MODIFIED
                                                         : platform::IDS_VEC_MODIFIED),
                           m_path, platform::Buttons::YesNoCancel, platform::Icon::Question);
  if (answer == platform::Answer::Cancel) return false;
  if (answer == platform::Answer::No) return true;
  // The name is set before Save so that a drawing without a path has a proposal next to the
  // document's file.
  PrepareDefaultName();
  return m_vec.Save() == 1;
}

// Asks only while the raster is marked as not saved. Yes hands back the result of SaveRasterAs, so
// giving up in its file dialog, or a failed write, also stops the close.
int CVecDoc::AskSaveRaster() {
  if (!m_rasterNotSaved) return 1;
  platform::Answer answer =
      platform::MessageBox(platform::LoadString(platform::IDS_RASTER_NOT_SAVED), m_path,
                           platform::Buttons::YesNoCancel, platform::Icon::Question);
  if (answer == platform::Answer::Cancel) return 0;
  if (answer == platform::Answer::Yes) return SaveRasterAs();
  return 1;
}

// The raster comes first because saving it changes m_path, and the default VEC name is derived
// from that path. If the second prompt is cancelled, a raster saved by the first stays saved.
bool CVecDoc::SaveModified() {
  if (!AskSaveRaster()) return false;
  if (!VecClosePrompt()) return false;
  m_modified = false;
  return true;
}

void CVecDoc::OnFileClose() {
  if (!AskSaveRaster()) return;
  if (!VecClosePrompt()) return;
  // The manager removes the document here, so no member may be touched after this call.
  m_manager.CloseDocument(*this);
}

// ---- VEC file commands -----------------------------------------------------------------

void CVecDoc::RebuildTitle(const std::string& oldName, const std::string& newName) {
  // The zoom text must go first, or the title would not end with the old name. "scan.tif -
  // Untitled (100%)" is cut to "scan.tif - Untitled", then to "scan.tif - ", and with the new name
  // becomes "scan.tif - scan.vec", to which the first view adds its zoom again.
  std::string title = CutBeforeZoom(m_strTitle);
  // The size test comes first because the subtraction is unsigned and would wrap for a title
  // shorter than the old name. If the title ends with something else, nothing is cut and the new
  // name is simply appended.
  if (title.size() >= oldName.size() &&
      title.compare(title.size() - oldName.size(), oldName.size(), oldName) == 0)
    title.resize(title.size() - oldName.size());
  title += newName;
  CVecView* view = FirstView();
  SetTitle(view ? view->TitleWithZoom(title) : title);
}

// Returns false when the save fails or is given up; the title, the modified flag and the views are
// then left alone. Tools end before the save, as CancelTools explains.
bool CVecDoc::SaveVec() {
  CancelTools();
  PrepareDefaultName();
  std::string oldName = VecFileName(m_vec);
  if (m_vec.Save() != 1) return false;
  // An untitled VEC image gets its name from the Save dialog: the title shows it.
  if (VecFileName(m_vec) != oldName) RebuildTitle(oldName, VecFileName(m_vec));
  m_modified = false;
  UpdateAllViews();
  return true;
}

bool CVecDoc::SaveVecAs() {
  CancelTools();
  PrepareDefaultName();
  std::string oldName = VecFileName(m_vec);
  if (m_vec.SaveAs() != 1) return false;
  RebuildTitle(oldName, VecFileName(m_vec));
  m_modified = false;
  UpdateAllViews();
  return true;
}

// Keeps the document's size, so the empty drawing still fits the raster it lies over.
void CVecDoc::ReplaceWithEmptyVec() {
  m_vec.FreeContents();
  m_vec.Load(m_width, m_height);
}

void CVecDoc::AttachVec() {
  CancelTools();
  // The question comes before the file dialog: once a file is chosen, the current drawing is
  // dropped without asking again.
  if (!VecClosePrompt()) return;
  platform::FileDialogRequest request;
  request.title = platform::LoadString(platform::IDS_ATTACH_VEC_TITLE);
  request.filter = platform::LoadString(platform::IDS_VEC_FILTER);
  request.defaultExtension = "vec";
  request.flags = platform::kFileMustExist | platform::kPathMustExist;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return;
  // The file is opened before the current drawing is freed, so one that cannot be opened leaves
  // the drawing in place. Once it is open there is no way back: if loading fails, an empty drawing
  // takes over.
  platform::UniqueFd fd = platform::OpenForReading(*chosen);
  if (!fd) return;
  // Read before the new file is loaded, since VecFileName reports the path the drawing has at that
  // moment.
  std::string oldName = VecFileName(m_vec);
  m_vec.FreeContents();
  int loaded = m_vec.Load(fd.Get(), *chosen);
  fd.Reset();
  // A different size is reported but not refused: the drawing stays attached and the document
  // keeps its own width and height.
  if (loaded && (m_vec.Width() != m_width || m_vec.Height() != m_height))
    platform::MessageBox(platform::LoadString(platform::IDS_SIZES_DIFFER), "",
                         platform::Buttons::Ok, platform::Icon::Information);
  if (loaded) {
    RebuildTitle(oldName, VecFileName(m_vec));
  } else {
    ReplaceWithEmptyVec();
    RebuildTitle(oldName, "Untitled");
  }
  UpdateAllViews();
}

// Swaps the drawing for an empty one of the same size. The VEC file on disk is not touched, and
// the raster stays open.
void CVecDoc::DetachVec() {
  CancelTools();
  if (!VecClosePrompt()) return;
  std::string oldName = VecFileName(m_vec);
  ReplaceWithEmptyVec();
  RebuildTitle(oldName, "Untitled");
  UpdateAllViews();
}

// Reloads the drawing from its own file and drops unsaved changes without asking. A drawing with
// no path has nothing to go back to, and a file that cannot be opened leaves it as it is.
void CVecDoc::RevertVec() {
  CancelTools();
  if (m_vec.Path().empty()) return;
  // This copy is taken before FreeContents, so the path for the reload does not depend on the
  // image being emptied.
  std::string path = m_vec.Path();
  platform::UniqueFd fd = platform::OpenForReading(path);
  if (!fd) return;
  m_vec.FreeContents();
  // If the file opens but cannot be read, an empty drawing of the document's size is put in place
  // of the freed one.
  if (!m_vec.Load(fd.Get(), path)) m_vec.Load(m_width, m_height);
  UpdateAllViews();
}

void CVecDoc::ExportDxf() {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_EXPORT_DXF_TITLE);
  request.filter = platform::LoadString(platform::IDS_DXF_FILTER);
  request.defaultExtension = "dxf";
  request.initialName = m_path.empty() ? std::string() : WithExtension(m_path, "dxf");
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  // The filter's first entry is the classic R12 layout, the second DXF 2000.
  std::size_t filter = 0;
  request.chosenFilter = &filter;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return;
  // The dialog writes the index of the chosen filter into filter; it starts at 0, so the R12
  // writer is used unless the second entry is picked.
  int written = filter == 1 ? vec::ExportDxfR2000(m_vec, *chosen) : m_vec.ExportDxf(*chosen);
  if (!written)
    platform::AfxMessageBox(platform::FormatString(platform::IDS_CANT_WRITE_FILE, chosen->c_str()));
}

void CVecDoc::ExportSvg() {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_EXPORT_SVG_TITLE);
  request.filter = platform::LoadString(platform::IDS_SVG_FILTER);
  request.defaultExtension = "svg";
  request.initialName = m_path.empty() ? std::string() : WithExtension(m_path, "svg");
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  // The first entry is black ink at the true widths, the second the view's colours.
  std::size_t filter = 0;
  request.chosenFilter = &filter;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return;
  vec::SvgOptions options;
  options.style = filter == 1 ? vec::SvgStyle::View : vec::SvgStyle::Ink;
  if (!vec::ExportSvg(m_vec, *chosen, options))
    platform::AfxMessageBox(platform::FormatString(platform::IDS_CANT_WRITE_FILE, chosen->c_str()));
}

// ---- Raster commands --------------------------------------------------------------------

int CVecDoc::SaveRasterAs() {
  if (!m_raster) return 0;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_SAVE_AS_TITLE);
  request.filter = raster::SaveRasterFilter(m_raster->Bpp());
  request.defaultExtension = "tif";
  // The name is proposed without its extension, since the file kind is chosen in the dialog:
  // "/a/scan.bmp" gives "/a/scan". A dot inside a folder name is not taken for an extension.
  std::size_t dot = m_path.find_last_of('.');
  std::size_t slash = m_path.find_last_of('/');
  request.initialName = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                            ? m_path.substr(0, dot)
                            : m_path;
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return 0;
  raster::SaveRasterOutcome outcome =
      raster::WriteRasterAs(*m_raster, *chosen, SaveRasterDialogsForGui());
  // Choosing the document's own file counts as success, with nothing reopened or renamed.
  if (outcome == raster::SaveRasterOutcome::kSameFile) return 1;
  if (outcome != raster::SaveRasterOutcome::kWritten) return 0;

  // The document works on the new file from now on.
  std::string oldName = FileNameOf(m_path);
  std::string newName = FileNameOf(*chosen);
  // What follows the old file name in the title is kept for the new one: "scan.tif - scan.vec
  // (50%)" saved as "page.tif" becomes "page.tif - scan.vec (50%)". This has to be worked out
  // before m_path changes.
  std::size_t at = m_strTitle.find(oldName);
  std::string rest =
      at == std::string::npos ? std::string() : m_strTitle.substr(at + oldName.size());
  std::string oldPath = m_path;
  m_path = *chosen;
  m_baseTitle = newName;
  // The raster object is let go before its file may be deleted and before the new file is opened.
  m_raster.reset();
  if (m_rasterNotSaved) {
    // A raster marked as not saved exists only under its old path; with the copy written, that
    // file is removed and the prompt no longer appears. Other source files are kept.
    unlink(oldPath.c_str());
    m_rasterNotSaved = false;
  }
  // OpenRaster also returns true for an extension it has no reader for, so m_raster is tested too.
  // If there is none, the document goes on as a vector-only one and the result is 0.
  bool opened = OpenRaster(m_path) && m_raster;
  SetTitle(newName + rest);
  if (!opened) {
    m_raster.reset();
    m_vectorOnly = true;
  }
  UpdateAllViews();
  return opened ? 1 : 0;
}

// Works only on rasters of more than 1 bit per pixel. The dialog gets a callback that repaints the
// views at once while it is open. The result goes to a new TIFF that opens as its own document, so
// this document keeps its raster.
void CVecDoc::Binarize() {
  if (!m_raster || m_raster->Bpp() <= 1) return;
  auto repaint = [this] {
    for (CVecView* view : Views()) view->UpdateNow();
  };
  if (!CBinarizeDialog::Run(m_raster.get(), m_manager.DialogParent(), repaint)) return;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_SAVE_AS_TITLE);
  request.filter = platform::LoadString(platform::IDS_TIFF_FILTER);
  request.defaultExtension = "tif";
  request.initialName = raster::ProposedBinarizedName(m_path);
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return;
  if (!raster::BinarizeToTiff(*m_raster, *chosen, raster::BinThreshold())) return;
  m_manager.OpenDocumentFile(*chosen);
}

void CVecDoc::VectorizationOptions() {
  // The dialog edits a copy, so the shared setting changes only when Run reports that it was
  // confirmed.
  bool doubleSize = g_doubleSize;
  if (CVectorizationOptionsDialog::Run(doubleSize, static_cast<unsigned>(m_width),
                                       static_cast<unsigned>(m_height), m_manager.DialogParent()))
    g_doubleSize = doubleSize;
}

// Runs the converters on the selection, or on the whole image if the user agrees, and loads their
// result into m_vec in place of the current drawing. Only 1-bit rasters qualify; others have to go
// through Binarize first.
void CVecDoc::Vectorize() {
  CancelTools();
  if (!m_raster || m_raster->Bpp() != 1) return;
  CVecView* view = FirstView();
  std::optional<CVecView::Selection> selection =
      view ? view->GetSelection() : std::optional<CVecView::Selection>();
  if (!selection) {
    if (platform::AfxMessageBox(platform::LoadString(platform::IDS_CONVERT_WHOLE_IMAGE),
                                platform::Buttons::YesNo,
                                platform::Icon::Question) != platform::Answer::Yes)
      return;
    // The corners are inclusive, hence the - 1: a 100 by 50 image gives (0, 0) to (99, 49).
    // Setting the selection in the view shows the user which area is being converted.
    selection = CVecView::Selection{0, 0, m_width - 1, m_height - 1};
    if (view) view->SetSelectionRect(*selection);
  }
  // Asked before the run, because its result replaces the drawing.
  if (!VecClosePrompt()) return;
  VectorizationJob job;
  job.x0 = selection->x0;
  job.y0 = selection->y0;
  job.x1 = selection->x1;
  job.y1 = selection->y1;
  job.doubleSize = g_doubleSize;
  QPoint centre = view ? view->VisibleImageCentre() : QPoint();
  job.screenX = centre.x();
  job.screenY = centre.y();
  std::string oldName = VecFileName(m_vec);
  VectorizationOutcome outcome;
  {
    // "Prepare vectorization..." stands over the image while the job file
    // and the RLC copy are written; it goes, and the window is painted
    // afresh, when the first converter starts.
    PrepareWindow prepare(m_manager.DialogParent(), centre);
    // The waiter in place is taken out first so that the new one can call it, and so that it can
    // be put back after the run.
    platform::ChildWaiter previous = platform::SetChildWaiter(nullptr);
    // Called when a converter is to be waited for, which is the moment the files are ready: the
    // window goes and the view is painted before the wait blocks. It captures locals by reference,
    // so it must be taken out again before this block ends.
    platform::SetChildWaiter([&](int pid, int& status) {
      prepare.Close();
      if (view) view->UpdateNow();
      if (previous) return previous(pid, status);
      int waited = 0;
      // waitpid can return early when a signal arrives; EINTR is not a failure of the child, so
      // the wait starts again.
      do {
        waited = waitpid(pid, &status, 0);
      } while (waited < 0 && errno == EINTR);
      return waited;
    });
    outcome = RunVectorization(*m_raster, job, m_vec);
    platform::SetChildWaiter(previous);
  }
  // With any other outcome the title and the modified flags stay as they were, and the views are
  // just refreshed.
  if (outcome != VectorizationOutcome::kLoaded && outcome != VectorizationOutcome::kUnreadable) {
    UpdateAllViews();
    return;
  }
  // The result belongs to no VEC file yet, so the title says "Untitled" and both flags are set;
  // closing will then ask to save it.
  RebuildTitle(oldName, "Untitled");
  m_modified = true;
  m_vec.SetModified(true);
  UpdateAllViews();
}

// ---- Intel/Bin and matrix output ------------------------------------------------------------

namespace {

// No selection stays nullopt, which leaves the choice of area to the command that receives it.
std::optional<PixelRegion> RegionOf(const std::optional<CVecView::Selection>& selection) {
  if (!selection) return std::nullopt;
  return PixelRegion{
      static_cast<std::uint32_t>(selection->x0), static_cast<std::uint32_t>(selection->y0),
      static_cast<std::uint32_t>(selection->x1), static_cast<std::uint32_t>(selection->y1)};
}

}  // namespace

void CVecDoc::IntelBin() {
  if (!m_raster || !IntelBinAvailable(m_raster.get())) return;
  CVecView* view = FirstView();
  IntelBinJob job;
  job.documentPath = m_path;
  // Without a view the point stays null, and PrepareWindow then does not move itself.
  QPoint centre;
  if (view) {
    job.selection = RegionOf(view->GetSelection());
    centre = view->VisibleImageCentre();
    job.screenX = centre.x();
    job.screenY = centre.y();
  }
  // Empty until the run asks for the window, and declared before the hooks that refer to it. The
  // hide hook destroys the window and repaints the view beneath it.
  std::optional<PrepareWindow> preparing;
  IntelBinHooks hooks;
  hooks.showPreparing = [&] {
    preparing.emplace(m_manager.DialogParent(), centre, platform::IDS_BIN_DIALOG_TITLE,
                      platform::IDS_BIN_PREPARE, "prepareBinarization");
  };
  hooks.hidePreparing = [&] {
    preparing.reset();
    if (view) view->UpdateNow();
  };
  // A result is the path of a file, which opens as a document of its own; without one nothing more
  // happens.
  if (std::optional<std::string> result = RunIntelBin(*m_raster, job, hooks))
    m_manager.OpenDocumentFile(*result);
}

void CVecDoc::IntelBinOptions() {
  if (!IntelBinAvailable(m_raster.get())) return;
  IntelBinOptionsCommand(
      [this](const sifter::SifterParams& current) { return m_manager.EditBinParams(current); });
}

void CVecDoc::MatrixOutput() {
  if (!m_raster || m_raster->Bpp() <= 1) return;
  CVecView* view = FirstView();
  MatrixOutputCommand(*m_raster, view ? RegionOf(view->GetSelection()) : std::nullopt);
}

// ---- The drawing as a server item ---------------------------------------------------------

QMimeData* CVecDoc::CreateDragData() { return CVecSrvrItem(m_vec).MimeData().release(); }

void CVecDoc::CopyToClipboard() {
  std::unique_ptr<QMimeData> data = CVecSrvrItem(m_vec).MimeData();
  if (!data) return;
  // The clipboard takes ownership of the data, hence the release.
  QGuiApplication::clipboard()->setMimeData(data.release());
}

void CVecDoc::SaveCopyAs() {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_SAVE_COPY_TITLE);
  request.filter = platform::LoadString(platform::IDS_VEC_FILTER);
  request.defaultExtension = "vec";
  request.initialName = DefaultVecName();
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  // The copy goes to the chosen path alone: the document's path, title and modified flag do not
  // change.
  if (std::optional<std::string> chosen = platform::ShowFileDialog(request))
    SaveEmbeddedCopy(m_vec, *chosen);
}

void CVecDoc::ServerUpdate() {
  // Needs both an embedded document and a path to write to. The modified flag is cleared only when
  // the write succeeds, so a failed update still counts as unsaved.
  if (!m_embedding || m_path.empty()) return;
  if (SaveEmbeddedCopy(m_vec, m_path)) m_modified = false;
}

PrintContent CVecDoc::PrintContentNow() {
  CVecView* view = FirstView();
  // Prints what the first view shows: a hidden raster or drawing is left out. With no view both
  // are included.
  return PrintContentOf(m_raster.get(), m_vec, view ? view->ShowImage() : true,
                        view ? view->ShowVec() : true);
}

void CVecDoc::ImageInfo() {
  CImageInfoSheet sheet(m_raster.get(), m_vec, m_manager.DialogParent());
  sheet.exec();
}

// ---- Display options and routing ------------------------------------------------------------

// A tool holds references into the VEC image: it ends before the image is
// saved (which compacts it), reloaded or replaced.
void CVecDoc::CancelTools() {
  for (CVecView* view : Views()) view->Tools().CancelTool();
}

bool CVecDoc::FirstViewShowsVec() const {
  // With no view to ask, the drawing counts as shown.
  CVecView* view = FirstView();
  return !view || view->ShowVec();
}

void CVecDoc::DisplayOption(CVecImage::DisplayOption option) {
  m_vec.ToggleOption(option);
  // The option is held by the drawing itself, so toggling it is a change to save. The flag on
  // m_vec is the one that brings up the close prompt.
  m_modified = true;
  m_vec.SetModified(true);
  UpdateAllViews();
}

// Returns true for an id that belongs to the document, even if the command was cancelled or
// failed, and false to let the caller route it elsewhere. An id added here needs its case in
// OnUpdateCommand too.
bool CVecDoc::OnCommand(unsigned id) {
  switch (id) {
    case cmd::kFileClose:
      OnFileClose();
      return true;
    case cmd::kFileSave:
      SaveVec();
      return true;
    case cmd::kFileSaveAs:
      SaveVecAs();
      return true;
    case cmd::kRevertVec:
      RevertVec();
      return true;
    case cmd::kAttachVec:
      AttachVec();
      return true;
    case cmd::kDetachVec:
      DetachVec();
      return true;
    case cmd::kSaveRasterAs:
      SaveRasterAs();
      return true;
    case cmd::kExportDxf:
      ExportDxf();
      return true;
    case cmd::kExportSvg:
      ExportSvg();
      return true;
    case cmd::kVecWideLines:
      DisplayOption(CVecImage::kWideLines);
      return true;
    case cmd::kVecFillLines:
      DisplayOption(CVecImage::kFillLines);
      return true;
    case cmd::kVecColorLines:
      DisplayOption(CVecImage::kColorLines);
      return true;
    case cmd::kVecShowVertices:
      DisplayOption(CVecImage::kShowVertices);
      return true;
    case cmd::kVecColors:
      // EditColors tells whether anything was changed; if not, the document is neither marked nor
      // redrawn.
      if (m_vec.EditColors()) {
        m_modified = true;
        UpdateAllViews();
      }
      return true;
    case cmd::kImageInfo:
      ImageInfo();
      return true;
    case cmd::kEditCopy:
      CopyToClipboard();
      return true;
    case cmd::kSaveCopyAs:
      SaveCopyAs();
      return true;
    case cmd::kServerUpdate:
      ServerUpdate();
      return true;
    case cmd::kIntelBin:
      IntelBin();
      return true;
    case cmd::kIntelBinOptions:
      IntelBinOptions();
      return true;
    case cmd::kMatrixOutput:
      MatrixOutput();
      return true;
    case cmd::kBinarize:
      Binarize();
      return true;
    case cmd::kVectorize:
      Vectorize();
      return true;
    case cmd::kVectorizeOptions:
      VectorizationOptions();
      return true;
    case cmd::kFilePageSetup: {
      PrintContent content = PrintContentNow();
      CPageSetupDialog::Run(AppPrinter(), AppPrintSettings(), content.geometry,
                            m_manager.DialogParent());
      return true;
    }
    case cmd::kFilePrint:
      RunPrintDialog(AppPrinter(), PrintContentNow(), AppPrintSettings(), m_manager.DialogParent());
      return true;
    case cmd::kFilePrintPreview:
      RunPrintPreview(AppPrinter(), PrintContentNow(), AppPrintSettings(),
                      m_manager.DialogParent());
      return true;
    default:
      return false;
  }
}

// Answers for the same ids as OnCommand. The first group returns true without touching ui, so
// those commands keep the state they came with; the rest are enabled by the conditions their
// methods test.
bool CVecDoc::OnUpdateCommand(unsigned id, cmd::CmdUI& ui) {
  switch (id) {
    case cmd::kFileClose:
    case cmd::kFileSave:
    case cmd::kFileSaveAs:
    case cmd::kRevertVec:
    case cmd::kExportDxf:
    case cmd::kExportSvg:
    case cmd::kVecColors:
    case cmd::kImageInfo:
    case cmd::kEditCopy:
    case cmd::kSaveCopyAs:
    case cmd::kVectorizeOptions:
    case cmd::kFilePageSetup:
    case cmd::kFilePrint:
    case cmd::kFilePrintPreview:
      return true;
    case cmd::kAttachVec:
    case cmd::kDetachVec:
    case cmd::kSaveRasterAs:
      ui.Enable(m_raster != nullptr);
      return true;
    case cmd::kVecWideLines:
    case cmd::kVecFillLines:
    case cmd::kVecColorLines:
    case cmd::kVecShowVertices: {
      // The four command ids must be consecutive and in the order of the DisplayOption values,
      // because the option is the distance from the first id: kVecWideLines gives 0 and the next
      // id gives 1.
      auto option = static_cast<CVecImage::DisplayOption>(id - cmd::kVecWideLines);
      ui.Enable(FirstViewShowsVec());
      ui.SetCheck(m_vec.Option(option));
      return true;
    }
    case cmd::kBinarize:
    case cmd::kMatrixOutput:
      ui.Enable(m_raster && m_raster->Bpp() > 1);
      return true;
    case cmd::kIntelBin:
    case cmd::kIntelBinOptions:
      ui.Enable(IntelBinAvailable(m_raster.get()));
      return true;
    case cmd::kServerUpdate:
      ui.Enable(m_embedding);
      return true;
    case cmd::kVectorize:
      ui.Enable(m_raster && m_raster->Bpp() == 1);
      return true;
    default:
      return false;
  }
}

}  // namespace app
