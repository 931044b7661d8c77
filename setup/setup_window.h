// The installer's windows over Qt Widgets: the full-screen main window with
// its blue ramp and title, and the dialogs of the installation.
#pragma once

#include <memory>

#include "setup/installer.h"

class QWidget;

namespace setup {

// The main window, shown maximised behind the dialogs.
std::unique_ptr<QWidget> CreateMainWindow();

// The dialogs, owned by the main window.
class QtSetupUi : public SetupUi {
 public:
  explicit QtSetupUi(QWidget* mainWindow) : m_main(mainWindow) {}
  bool Welcome() override;
  bool UserInformation(std::string& name, std::string& organization) override;
  bool Destination(DestinationChoice& choice,
                   const std::function<bool(const DestinationChoice&)>& accept) override;
  bool ProgramGroup(std::string& name) override;
  void Finished() override;
  void* ProgressParent() override { return m_main; }
  void Repaint() override;

 private:
  QWidget* m_main;
};

// Routes the system's message boxes to Qt message boxes.
void InstallQtMessageBoxes();

}  // namespace setup
