// The "Binarization parameters" sheet of Intel/Bin Options: five pages
// ("Thresholds", "Spots", "Edges", "Lines", "Default"), each numeric
// parameter with a slider and an edit box that follow each other, and the
// default sets. The widgets edit a copy of the parameters; the caller takes
// them on OK.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "sifter/sifter_method.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTabWidget;

namespace view {

// One parameter: a label, a slider and an edit box validated to the
// parameter's range. Object names: "P<n>Slider" and "P<n>Edit".
class CBinParamControl : public QWidget {
  Q_OBJECT
 public:
  CBinParamControl(int index, const QString& label, const QString& lowText, const QString& highText,
                   QWidget* parent = nullptr);
  ~CBinParamControl() override;
  int Index() const { return m_index; }
  int Value() const;
  void SetValue(int value);
  QSlider* Slider() const { return m_slider; }
  QLineEdit* Edit() const { return m_edit; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_index;
  QSlider* m_slider;
  QLineEdit* m_edit;
};

// A page of parameter controls that reads them from and writes them into
// the sheet's parameters whenever it is shown or left.
class CBinParamPage : public QWidget {
  Q_OBJECT
 public:
  explicit CBinParamPage(QWidget* parent = nullptr) : QWidget(parent) {}
  void Add(CBinParamControl* control);
  void Load(const sifter::SifterParams& params);
  void Store(sifter::SifterParams& params) const;
  const std::vector<CBinParamControl*>& Controls() const { return m_controls; }

 private:
  std::vector<CBinParamControl*> m_controls;
};

class CpageBinThresh final : public CBinParamPage {
  Q_OBJECT
 public:
  explicit CpageBinThresh(QWidget* parent = nullptr);
};
class CpageBinSpot final : public CBinParamPage {
  Q_OBJECT
 public:
  explicit CpageBinSpot(QWidget* parent = nullptr);
};
class CpageBinEdge final : public CBinParamPage {
  Q_OBJECT
 public:
  explicit CpageBinEdge(QWidget* parent = nullptr);
};
class CpageBinLine final : public CBinParamPage {
  Q_OBJECT
 public:
  explicit CpageBinLine(QWidget* parent = nullptr);
};

// The "Default" page: the three set names; selecting one shows its
// description; "Select the set" copies its values into the sheet's
// parameters (nothing when no set is selected).
class CpageBinDefault final : public QWidget {
  Q_OBJECT
 public:
  explicit CpageBinDefault(QWidget* parent = nullptr);
  QListWidget* Sets() const { return m_sets; }
  QLabel* Description() const { return m_description; }
  QPushButton* SelectButton() const { return m_select; }

 signals:
  void SetChosen(const sifter::SifterParams& params);

 private:
  QListWidget* m_sets;
  QLabel* m_description;
  QPushButton* m_select;
};

// The sheet: the pages in a tab widget, OK and Cancel.
class CBinParamSheet final : public QDialog {
  Q_OBJECT
 public:
  explicit CBinParamSheet(const sifter::SifterParams& params, QWidget* parent = nullptr);
  // The values as edited so far (the page on show included).
  sifter::SifterParams Params() const;
  CBinParamPage* Page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
  CpageBinDefault* DefaultPage() const { return m_default; }
  QTabWidget* Tabs() const { return m_tabs; }

 private:
  void PageChanged(int index);

  mutable sifter::SifterParams m_params;
  QTabWidget* m_tabs;
  std::array<CBinParamPage*, 4> m_pages{};
  CpageBinDefault* m_default;
  int m_current = 0;
};

// Runs the sheet modally: the edited parameters on OK, nullopt on Cancel.
// This is the sheet app::IntelBinOptionsCommand asks for.
std::optional<sifter::SifterParams> ShowBinParamSheet(QWidget* parent,
                                                      const sifter::SifterParams& params);

}  // namespace view
