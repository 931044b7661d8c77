// What a view needs of its document: the image size and kind, the raster
// image and the VEC image, the title, and the list of views showing it.
// The main program's CVecDoc implements it; view tests use small fakes.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "view/command_target.h"

class CVecImage;
class QMimeData;
class CVecView;
namespace raster {
class CRasterImage;
}

class ViewDocument : public cmd::CommandTarget {
 public:
  ~ViewDocument() override = default;

  // Image size in pixels: the raster's, or the VEC image's in a vector-only document.
  virtual int ImageWidth() const = 0;
  virtual int ImageHeight() const = 0;
  virtual bool IsVectorOnly() const = 0;
  virtual bool IsEmbedded() const { return false; }
  // Null for a vector-only document.
  virtual raster::CRasterImage* Raster() = 0;
  virtual CVecImage& Vec() = 0;
  // The document's file path (raster file, or VEC file when vector-only).
  virtual const std::string& PathName() const = 0;
  // The document's modified flag set after an edit (and its embedded items updated).
  virtual void SetDocumentModified() {}
  // What a drag out of the view carries (the caller owns it); null offers no drag.
  virtual QMimeData* CreateDragData() { return nullptr; }

  // The document title (`m_strTitle`), zoom text included once a view has
  // appended it. SetTitle tells every listener (the frames' captions).
  const std::string& Title() const { return m_strTitle; }
  void SetTitle(std::string title);
  void SetTitleListener(std::function<void()> listener) { m_titleChanged = std::move(listener); }

  // Views in the order they were added; the first is the one whose
  // selection the document's commands read.
  void AddView(CVecView* view) { m_views.push_back(view); }
  void RemoveView(CVecView* view) { std::erase(m_views, view); }
  const std::vector<CVecView*>& Views() const { return m_views; }
  CVecView* FirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
  // Repaints every view (the layout recomputed) except `sender`.
  void UpdateAllViews(CVecView* sender = nullptr);

 protected:
  std::string m_strTitle;

 private:
  std::vector<CVecView*> m_views;
  std::function<void()> m_titleChanged;
};
