// The "VEC image colors" dialog: the four display colours of a VEC image,
// each with a sample button that draws a line, an arc, a circle or a
// vertex mark in it and a push button that opens the colour dialog.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <array>

#include "platform/dc.h"

// Indexed like CVecImage::ColorIndex: lines, arcs, circles, vertices.
using VecColors = std::array<platform::Color, 4>;

// A sample of one colour: the mark of its kind drawn with a 3-pixel pen on
// white inside a black frame.
class CColorSampleButton final : public QPushButton {
 public:
  enum Kind { kLine, kArc, kCircle, kVertex };
  CColorSampleButton(Kind kind, platform::Color color, QWidget* parent = nullptr);
  Kind SampleKind() const { return m_kind; }
  platform::Color SampleColor() const { return m_color; }
  void SetSampleColor(platform::Color color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind m_kind;
  platform::Color m_color;
};

class CVecColorsDialog final : public QDialog {
 public:
  explicit CVecColorsDialog(const VecColors& colors, QWidget* parent = nullptr);
  VecColors Colors() const { return m_colors; }

  // Edits `colors` (OK) or leaves them (Cancel: false).
  static bool Run(VecColors& colors, QWidget* parent);

 private:
  void Choose(int index);
  VecColors m_colors;
  std::array<CColorSampleButton*, 4> m_samples{};
};

// Makes this dialog the one CVecImage::EditColors shows.
void InstallVecColorsDialog();
