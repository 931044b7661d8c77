// Open and Save dialogs. The GUI answers with a real dialog, the command line
// with Cancel, and tests from a script.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum FileDialogFlags : unsigned {
  kOverwritePrompt = 1u << 0,
  kPathMustExist = 1u << 1,
  kFileMustExist = 1u << 2,
  kHideReadOnly = 1u << 3,
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  // "Text (*.ext)|*.ext|…||" as the system writes its filters.
  std::string filter;
  std::string defaultExtension;  // without the dot
  std::string initialName;       // a name ending in '/': the folder to start in
  unsigned flags = 0;
  // When set, receives the index of the filter entry the user chose (0 when
  // the dialog cannot tell): for filters whose entries share an extension
  // but mean different kinds of file.
  std::size_t* chosenFilter = nullptr;
};

using FileDialogResponder = std::function<std::optional<std::string>(const FileDialogRequest&)>;

FileDialogResponder SetFileDialogResponder(FileDialogResponder responder);

// The chosen path, or nullopt for Cancel.
std::optional<std::string> ShowFileDialog(const FileDialogRequest& request);

// Answers dialogs from a list (then Cancel) and records the requests.
class ScriptedFileDialog {
 public:
  explicit ScriptedFileDialog(std::vector<std::optional<std::string>> answers = {});
  ~ScriptedFileDialog();
  ScriptedFileDialog(const ScriptedFileDialog&) = delete;
  ScriptedFileDialog& operator=(const ScriptedFileDialog&) = delete;

  void Push(std::optional<std::string> answer) { m_answers.push_back(std::move(answer)); }
  // An answer given through the filter entry `filter`.
  void Push(std::string answer, std::size_t filter) {
    m_filters.resize(m_answers.size() + 1, 0);
    m_filters.back() = filter;
    m_answers.push_back(std::move(answer));
  }
  const std::vector<FileDialogRequest>& Seen() const { return m_seen; }

 private:
  std::vector<std::optional<std::string>> m_answers;
  std::vector<std::size_t> m_filters;  // by answer; missing entries are 0
  std::size_t m_next = 0;
  std::vector<FileDialogRequest> m_seen;
  FileDialogResponder m_previous;
};

}  // namespace platform
