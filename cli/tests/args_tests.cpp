// Parsing of the `lumo` command line.
#include <gtest/gtest.h>

#include "cli/commands.h"

namespace {

std::optional<cli::Invocation> Parse(std::vector<std::string> args, std::string& error) {
  std::vector<char*> argv;
  std::string program = "lumo";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(CommandLine, SeparatesPositionalsOptionsAndFlags) {
  std::string error;
  auto parsed = Parse(
      {"vectorize", "scan.tif", "-o", "out.vec", "--region", "1,2,30,40", "--double-size"}, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->command, "vectorize");
  EXPECT_EQ(parsed->positional, (std::vector<std::string>{"scan.tif"}));
  EXPECT_EQ(parsed->Option("-o"), "out.vec");
  EXPECT_TRUE(parsed->Has("--double-size"));
  auto region = cli::ParseRegion(*parsed->Option("--region"));
  ASSERT_TRUE(region);
  EXPECT_EQ(region->x1, 30);
  EXPECT_EQ(region->y1, 40);
}

TEST(CommandLine, RejectsMalformedArguments) {
  std::string error;
  EXPECT_FALSE(Parse({"info", "--bogus"}, error));
  EXPECT_FALSE(Parse({"render", "a.vec", "-o"}, error));
  for (const char* region : {"1,2,3", "1,2,3,4,5", "a,b,c,d", "5,0,1,1", ""}) {
    EXPECT_FALSE(cli::ParseRegion(region)) << region;
  }
  EXPECT_FALSE(cli::ParseInt("12x"));
  EXPECT_EQ(cli::ExtensionOf("/a.b/file.VEC"), "vec");
  EXPECT_EQ(cli::ExtensionOf("/a.b/file"), "");
}

}  // namespace
