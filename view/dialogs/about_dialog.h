// The About box: the program's name, version and maker.
#pragma once

#include <QDialog>

class CAboutDialog final : public QDialog {
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};
