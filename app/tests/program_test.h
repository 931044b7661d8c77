// The main program started offscreen for tests that drive it through its
// actions as a user does, with the helpers those tests share.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <cstdint>
#include <functional>
#include <string>

#include "app/lumo_app.h"
#include "platform/file_dialog.h"
#include "platform/test_support.h"
#include "view/command_ids.h"
#include "view/frames/main_frame.h"
#include "view/tests/test_images.h"

namespace apptest {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int code = 0;
    ASSERT_TRUE(m_app.InitInstance({"LumoW32"}, Options(), code));
    Frame().resize(900, 700);
  }
  static app::StartOptions Options() {
    app::StartOptions options;
    options.showSplash = false;
    options.singleInstance = false;
    options.showMaximized = false;
    return options;
  }
  CMainFrame& Frame() { return *m_app.MainFrame(); }
  // What a user does: the menu item or button of the command.
  void Run(unsigned id) {
    Frame().UpdateCommandUI();
    QAction* action = Frame().Action(id);
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
    QApplication::processEvents();
  }
  bool Enabled(unsigned id) {
    Frame().UpdateCommandUI();
    return Frame().Action(id)->isEnabled();
  }
  // File Open of `path`; the new document, or null when none was opened.
  app::CVecDoc* Open(const std::string& path) {
    platform::ScriptedFileDialog dialog({path});
    std::size_t before = m_app.Documents().size();
    Run(cmd::kFileOpen);
    if (m_app.Documents().size() == before) return nullptr;
    return m_app.Documents().back().get();
  }
  std::string Image(const std::string& name, std::uint32_t width, std::uint32_t height, int bpp = 1,
                    std::function<int(std::uint32_t, std::uint32_t)> pixel = viewtest::White()) {
    return viewtest::WriteImageIn(m_dir, name, width, height, bpp, pixel);
  }

  platform::testing::ScopedDir m_dir;
  app::CLumoApp m_app;
};

}  // namespace apptest
