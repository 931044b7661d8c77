// Routing of message boxes to the installed responder.
#include "platform/messages.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

MessageResponder& Responder() {
  static MessageResponder responder;
  return responder;
}

}  // namespace

Answer SafeAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
      return Answer::No;
    case Buttons::OkCancel:
    case Buttons::RetryCancel:
      return Answer::Cancel;
  }
  // Reached only with a value outside the enumerators, since each named one returns above.
  return Answer::Cancel;
}

// An empty function uninstalls the responder, and MessageBox then falls back to stderr.
MessageResponder SetMessageResponder(MessageResponder responder) {
  return std::exchange(Responder(), std::move(responder));
}

Answer MessageBox(std::string_view text, std::string_view caption, Buttons buttons, Icon icon) {
  // Owned copies: the views need not end in a null, which c_str() below supplies.
  MessageRequest request{std::string(text), std::string(caption), buttons, icon};
  if (Responder()) return Responder()(request);
  std::fprintf(stderr, "%s\n", request.text.c_str());
  return SafeAnswer(buttons);
}

Answer AfxMessageBox(std::string_view text, Buttons buttons, Icon icon) {
  return MessageBox(text, "LumoW32", buttons, icon);
}

ScriptedResponder::ScriptedResponder(std::vector<Answer> answers) : m_answers(std::move(answers)) {
  // The lambda captures this, so nested responders must end in reverse order of construction.
  m_previous = SetMessageResponder([this](const MessageRequest& request) {
    m_seen.push_back(request);
    // With the script {Yes}, two YesNo messages get Yes, then No from SafeAnswer; a later Push
    // answers the next message.
    if (m_next < m_answers.size()) return m_answers[m_next++];
    return SafeAnswer(request.buttons);
  });
}

ScriptedResponder::~ScriptedResponder() { SetMessageResponder(std::move(m_previous)); }

std::vector<std::string> ScriptedResponder::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(m_seen.size());
  // Covers the messages since the last Clear, which leaves the script position alone.
  for (const MessageRequest& request : m_seen) texts.push_back(request.text);
  return texts;
}

}  // namespace platform
