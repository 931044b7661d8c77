// Parsing of the `lumo` command line, and the help texts printed from the
// same table of options.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/tests/lumo_runner.h"
#include "cli/usage.h"

namespace {

// Builds the argument vector that main would get, with the program name at index 0. The strings
// are taken by value because argv needs writable char pointers, which data() gives only for a
// non-const string. They live until the call returns, so the pointers stay valid while the parser
// runs.
std::optional<cli::Invocation> Parse(std::vector<std::string> args, std::string& error) {
  std::vector<char*> argv;
  std::string program = "lumo";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(CommandLine, SeparatesPositionalsOptionsAndFlags) {
  std::string error;
  // Mixes the ways to pass a value: -o takes the next argument, --region the text after its equals
  // sign. The bare "--" ends the options, so "-dash.tif" becomes the second positional despite its
  // leading dash.
  auto parsed = Parse({"vectorize", "scan.tif", "-o", "out.vec", "--region=1,2,30,40",
                       "--double-size", "-q", "--", "-dash.tif"},
                      error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->command, "vectorize");
  EXPECT_EQ(parsed->positional, (std::vector<std::string>{"scan.tif", "-dash.tif"}));
  EXPECT_EQ(parsed->Option("-o"), "out.vec");
  EXPECT_TRUE(parsed->Has("--double-size"));
  EXPECT_TRUE(parsed->quiet);
  // The four numbers are two corners, not a corner and a size: with y from 2, a height of 40 would
  // end at 41, while y1 has to be 40.
  auto region = cli::ParseRegion(*parsed->Option("--region"));
  ASSERT_TRUE(region);
  EXPECT_EQ(region->x1, 30);
  EXPECT_EQ(region->y1, 40);
  // Aliases land on the option's own name; "-" is a positional (stdin list).
  parsed = Parse({"vectorize", "-", "--output-dir", "out", "-j", "3"}, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->Option("-O"), "out");
  EXPECT_EQ(parsed->Option("--jobs"), "3");
  EXPECT_EQ(parsed->positional, (std::vector<std::string>{"-"}));
}

TEST(CommandLine, RejectsMalformedArguments) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected message, not all of it, so the wording around it may change.
    std::string error;
  } cases[] = {
      {{"info", "--bogus"}, "unknown option --bogus"},
      {{"render", "a.vec", "-o"}, "needs a value"},
      // The second -o used to replace the first one without a word.
      {{"vectorize", "a.tif", "-o", "a.vec", "-o", "b.vec"}, "given twice"},
      {{"info", "--json=yes", "a.vec"}, "takes no value"},
      {{"convert", "a.tif", "b.tif", "--region", "1,2,3,4"}, "unknown option --region"},
      {{"frobnicate"}, "unknown command"},
      {{}, "no command"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Each case starts with an empty error string, so a message left by the case before cannot
    // satisfy the search below.
    EXPECT_FALSE(Parse(c.args, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Too few numbers, too many, no numbers, and a right edge of 1 that lies left of the left edge
  // 5.
  for (const char* region : {"1,2,3", "1,2,3,4,5", "a,b,c,d", "5,0,1,1", ""}) {
    EXPECT_FALSE(cli::ParseRegion(region)) << region;
  }
  // A number has to use up the whole text; the 12 in front does not count.
  EXPECT_FALSE(cli::ParseInt("12x"));
  // The extension comes back in lower case and without its dot. The dot in the folder name "a.b"
  // must not be taken for one, which the next check shows with a file that has none.
  EXPECT_EQ(cli::ExtensionOf("/a.b/file.VEC"), "vec");
  EXPECT_EQ(cli::ExtensionOf("/a.b/file"), "");
}

TEST(CommandLine, HelpVersionAndUsageHints) {
  platform::testing::ScopedDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    cli::testing::LumoResult result = cli::testing::RunLumo(args, dir);
    EXPECT_EQ(result.status, 0);
    // Goes through the live table, so a new command has to appear in the help without a change
    // here.
    for (const cli::CommandSpec& command : cli::Commands())
      EXPECT_NE(result.out.find(command.name), std::string::npos) << command.name;
  }
  // A command's help names every one of its options.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help", "vectorize"},
                                               {"vectorize", "--help"},
                                               {"vectorize", "-h"}}) {
    cli::testing::LumoResult result = cli::testing::RunLumo(args, dir);
    EXPECT_EQ(result.status, 0);
    for (const cli::OptionSpec& option : cli::FindCommand("vectorize")->options)
      EXPECT_NE(result.out.find(option.name), std::string::npos) << option.name;
  }
  cli::testing::LumoResult version = cli::testing::RunLumo({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the very start, so this means "begins with".
  EXPECT_EQ(version.out.rfind("lumo ", 0), 0u);
  // A usage error names the fault and points at the help instead of printing it all.
  cli::testing::LumoResult wrong = cli::testing::RunLumo({"convert", "--strip"}, dir);
  // Usage errors exit with 2, which keeps them apart from the 1 of a job that failed.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(
      wrong.err,
      "lumo: option --strip needs a value\nTry 'lumo convert --help' for more information.\n");
  // No command was recognised before the bad option, so the hint names the general help, not that
  // of a command.
  wrong = cli::testing::RunLumo({"--frob"}, dir);
  EXPECT_EQ(wrong.err, "lumo: unknown option --frob\nTry 'lumo --help' for more information.\n");
  // The manual page carries every command and option of the same table.
  std::string page = cli::ManualPage();
  EXPECT_EQ(page.rfind(".TH LUMO 1", 0), 0u);
  // In the page's roff source a hyphen to be typed literally is written as \-, so the option has
  // to be searched for in its escaped form.
  EXPECT_NE(page.find("\\-\\-skip\\-existing"), std::string::npos);
}

}  // namespace
