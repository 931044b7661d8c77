// The messages a command's libraries show, collected while it runs (each
// question gets the answer that changes nothing) so that a failure is told
// in one line on stderr.
#pragma once

#include <string>

#include "cli/commands.h"
#include "platform/messages.h"

namespace cli {

class MessageLine {
 public:
  std::string Text() const {
    std::string line;
    for (const std::string& text : m_responder.Texts()) {
      if (!line.empty()) line += "; ";
      for (char c : text) line += c == '\n' ? ' ' : c;
    }
    return line;
  }
  // "lumo: <messages or fallback>: <path>" and kFailed.
  int Fail(const std::string& fallback, const std::string& path) const {
    std::string text = Text();
    return cli::Fail((text.empty() ? fallback : text) + ": " + path);
  }

 private:
  platform::ScriptedResponder m_responder;
};

}  // namespace cli
