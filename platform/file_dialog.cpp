// Routing of file dialogs to the installed responder.
#include "platform/file_dialog.h"

#include <utility>

namespace platform {
namespace {
// Keeps one process-wide responder that answers each dialog request; with none installed the
// answer is Cancel. ScriptedFileDialog installs itself on construction and puts the previous
// responder back on destruction, so nested scripts must end in reverse order.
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
    // A request past the last answer is still recorded, but leaves chosenFilter untouched.
    if (m_next >= m_answers.size()) return std::optional<std::string>();
    if (request.chosenFilter)
      *request.chosenFilter = m_next < m_filters.size() ? m_filters[m_next] : 0;
    return m_answers[m_next++];
  });
}

ScriptedFileDialog::~ScriptedFileDialog() { SetFileDialogResponder(std::move(m_previous)); }

}  // namespace platform
