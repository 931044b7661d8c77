// The commands and options of `lumo` as one table: the parser checks
// arguments against it, and --help and the manual page are printed from it,
// so the three never disagree.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
  const char* name;       // "--threshold", "-o"
  const char* alias;      // another spelling ("-j" for "--jobs") or nullptr
  const char* valueName;  // "N", "FILE"; nullptr for a flag
  const char* help;       // one or more sentences
};

struct CommandSpec {
  const char* name;
  std::vector<const char*> synopsis;  // lines after "lumo "
  const char* summary;                // one line
  const char* description;            // paragraphs separated by blank lines
  std::vector<OptionSpec> options;
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);
// The option of `command` spelt `name` (or its alias); nullptr when unknown.
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name);

std::string VersionText();
// `lumo --help`: every command's synopsis and summary.
std::string OverviewHelp();
// `lumo COMMAND --help`: the synopsis, the description and every option.
std::string CommandHelp(const CommandSpec& command);
// The manual page (roff) made from the same texts.
std::string ManualPage();

}  // namespace cli
