// Message boxes of the system: every failure text and question goes through here,
// so the GUI shows a dialog, the command line prints a line, and tests script answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Icon { None, Information, Exclamation, Error, Question };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
  std::string text;
  std::string caption;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::Exclamation;
};

using MessageResponder = std::function<Answer(const MessageRequest&)>;

// The answer that changes nothing: No where there is one, else Cancel, else OK.
Answer SafeAnswer(Buttons buttons);

// Installs the responder that answers every message; returns the previous one.
// With none installed, messages go to stderr and get the safe answer.
MessageResponder SetMessageResponder(MessageResponder responder);

Answer MessageBox(std::string_view text, std::string_view caption, Buttons buttons, Icon icon);

// The framework's message box: the application name as caption.
Answer AfxMessageBox(std::string_view text, Buttons buttons = Buttons::Ok,
                     Icon icon = Icon::Exclamation);

// Records every message and answers from a script (then the safe answer).
// Installs itself for its lifetime and restores the previous responder.
class ScriptedResponder {
 public:
  explicit ScriptedResponder(std::vector<Answer> answers = {});
  ~ScriptedResponder();
  ScriptedResponder(const ScriptedResponder&) = delete;
  ScriptedResponder& operator=(const ScriptedResponder&) = delete;

  void Push(Answer answer) { m_answers.push_back(answer); }
  const std::vector<MessageRequest>& Seen() const { return m_seen; }
  std::vector<std::string> Texts() const;
  void Clear() { m_seen.clear(); }

 private:
  std::vector<Answer> m_answers;
  std::size_t m_next = 0;
  std::vector<MessageRequest> m_seen;
  MessageResponder m_previous;
};

}  // namespace platform
