// Test process set-up: a private TMPDIR and registry root, and a clean
// responder state, before GoogleTest runs.
#include "platform/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/dirs.h"

namespace platform::testing {

ScopedDir::ScopedDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-test-XXXXXX";
  // mkdtemp fills in the six X's in place and needs them at the very end, so the slash is added
  // only afterwards: with TMPDIR unset or empty, m_path becomes something like
  // /tmp/lumo-test-a1B2c3/.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern + "/";
}

ScopedDir::~ScopedDir() { RemoveTree(m_path); }

std::string SourceDir() {
  const char* dir = std::getenv("LUMO_SOURCE_DIR");
  return WithTrailingSlash(dir && *dir ? dir : ".");
}

}  // namespace platform::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::testing::ScopedDir root;
  std::string tmp = root.File("tmp");
  std::string registry = root.File("registry");
  mkdir(tmp.c_str(), 0700);
  // Replaced only after root was made from the caller's TMPDIR, so a ScopedDir created by a test
  // lands inside root and is removed with it.
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("LUMO_REGISTRY_ROOT", registry.c_str(), 1);
  platform::SetTmpDir("");
  return RUN_ALL_TESTS();
}
