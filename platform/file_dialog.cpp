// Routing of file dialogs to the installed responder.
#include "platform/file_dialog.h"

#include <utility>

namespace platform {
namespace {
FileDialogResponder& Responder() {
  static FileDialogResponder responder;
  return responder;
}
}  // namespace

FileDialogResponder SetFileDialogResponder(FileDialogResponder responder) {
  return std::exchange(Responder(), std::move(responder));
}

std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) {
  if (Responder()) return Responder()(request);
  return std::nullopt;
}

ScriptedFileDialog::ScriptedFileDialog(std::vector<std::optional<std::string>> answers)
    : m_answers(std::move(answers)) {
  m_previous = SetFileDialogResponder([this](const FileDialogRequest& request) {
    m_seen.push_back(request);
    if (m_next < m_answers.size()) return m_answers[m_next++];
    return std::optional<std::string>();
  });
}

ScriptedFileDialog::~ScriptedFileDialog() { SetFileDialogResponder(std::move(m_previous)); }

}  // namespace platform
