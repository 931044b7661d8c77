// CVecDoc: the document of the main program, joining at most one raster
// image (the scan) and exactly one VEC image laid over it, with the commands
// that act on the VEC image as a file, the display options, Image Info, the
// close prompts, and Binarize, Save Raster As and Vectorize.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "raster/raster_image.h"
#include "sifter/sifter_method.h"
#include "vector/vec_image.h"
#include "view/view_document.h"

class QMimeData;
class QWidget;
struct PrintContent;

namespace app {

class CVecDoc;

// What a document asks of the application that holds it.
class DocumentManager {
 public:
  virtual ~DocumentManager() = default;
  // Opens a file as a new document (Binarize's result); null on failure.
  virtual CVecDoc* OpenDocumentFile(const std::string& path) = 0;
  // The Intel/Bin Options sheet: the edited parameters, or nullopt for Cancel.
  virtual std::optional<sifter::SifterParams> EditBinParams(
      const sifter::SifterParams& current) = 0;
  // Removes the document with all its windows (after its close prompts).
  virtual void CloseDocument(CVecDoc& document) = 0;
  // The window that dialogs of the document belong to (may be null).
  virtual QWidget* DialogParent() = 0;
};

// The application-wide Vectorization Options setting (for the run of the program).
bool DoubleSizeSetting();
void SetDoubleSizeSetting(bool on);

class CVecDoc final : public ViewDocument {
 public:
  explicit CVecDoc(DocumentManager& manager);
  ~CVecDoc() override;

  // ---- The framework's document operations ---------------------------------
  // File New: the "Create a New VEC Image" dialog, then an empty vector-only
  // image of the chosen size. false for Cancel.
  bool OnNewDocument();
  // File Open: the reader chosen by the extension, the same-name VEC file
  // attached (or an empty VEC image of the raster's size). false when the
  // raster or the VEC file cannot be read (their messages shown).
  bool OnOpenDocument(const std::string& path);
  // Paste and drop: a drawing given as VEC file bytes becomes a new,
  // unsaved vector-only document ("Error while reading input file" when the
  // bytes are not a VEC image). false when they are not.
  bool OnOpenVecBytes(std::span<const std::uint8_t> bytes);
  // The close prompts of an exit or a frame closing: false to cancel.
  bool SaveModified();
  // The Close command: the prompts, then the document and its windows go.
  void OnFileClose();

  // ---- ViewDocument -----------------------------------------------------------
  int ImageWidth() const override { return m_width; }
  int ImageHeight() const override { return m_height; }
  bool IsVectorOnly() const override { return m_vectorOnly; }
  raster::CRasterImage* Raster() override { return m_raster.get(); }
  CVecImage& Vec() override { return m_vec; }
  const std::string& PathName() const override { return m_path; }
  void SetDocumentModified() override { m_modified = true; }
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, cmd::CmdUI& ui) override;

  // ---- State --------------------------------------------------------------------
  raster::RasterKind RasterKind() const { return m_raster ? m_raster->Kind() : raster::kNoRaster; }
  int Bpp() const { return m_raster ? m_raster->Bpp() : 1; }
  bool IsGrayscale() const { return m_grayscale; }
  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified) { m_modified = modified; }
  bool RasterNotSaved() const { return m_rasterNotSaved; }
  void SetRasterNotSaved(bool notSaved) { m_rasterNotSaved = notSaved; }
  // The document's own title before any view adds its VEC name and zoom:
  // the file name, or "Untitled<n>" for a new document.
  const std::string& BaseTitle() const { return m_baseTitle; }
  // The title a window gets when it first shows the document.
  std::string InitialTitle() const;

  // ---- Commands (public for the application's command routing) ---------------
  bool SaveVec();
  bool SaveVecAs();
  void RevertVec();
  void AttachVec();
  void DetachVec();
  // 1 saved (or the same file chosen), 0 not.
  int SaveRasterAs();
  // 1 to go on, 0 to cancel.
  int AskSaveRaster();
  void Binarize();
  void Vectorize();
  void VectorizationOptions();
  void ImageInfo();
  void ExportDxf();
  void ExportSvg();
  void IntelBin();
  void IntelBinOptions();
  void MatrixOutput();
  // The drawing on the clipboard as the server item offers it.
  void CopyToClipboard();
  // Save Copy As and Update: the VEC file as it stands, without the reload
  // of the VEC image's own save.
  void SaveCopyAs();
  void ServerUpdate();
  QMimeData* CreateDragData() override;
  bool IsEmbedded() const override { return m_embedding; }
  void SetEmbedding(bool embedding) { m_embedding = embedding; }

  // "VEC image has been modified - save changes?": false when the caller stops.
  bool VecClosePrompt();

 private:
  std::string DefaultVecName() const;
  void PrepareDefaultName();
  // The title with `oldName` (the VEC file name it ends with) replaced by
  // `newName`, the zoom text of the first view appended.
  void RebuildTitle(const std::string& oldName, const std::string& newName);
  void ReplaceWithEmptyVec();
  bool OpenRaster(const std::string& path);
  void DisplayOption(CVecImage::DisplayOption option);
  bool FirstViewShowsVec() const;
  void CancelTools();
  PrintContent PrintContentNow();

  DocumentManager& m_manager;
  std::unique_ptr<raster::CRasterImage> m_raster;
  CVecImage m_vec;
  std::string m_path;
  std::string m_baseTitle;
  bool m_vectorOnly = true;
  bool m_grayscale = false;
  bool m_modified = false;
  bool m_rasterNotSaved = false;
  bool m_embedding = false;
  int m_width = 0;
  int m_height = 0;
};

// The VEC image's file name for titles: the path after its last '/', or "Untitled".
std::string VecFileName(const CVecImage& image);

}  // namespace app
