// The registry files, the version notes of the suite's libraries, the in-use
// check and the list of replacements that wait for the next start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dirs.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/pending_replace.h"
#include "platform/registry.h"
#include "platform/test_support.h"

namespace {

using platform::Hive;

// A file that can't be read gives the text "<missing>" in place of its contents, so a comparison
// fails with a readable value.
std::string ReadText(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// The stream is a temporary that closes at the end of the statement, so the text is flushed to the
// file before the caller goes on.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// No slash is put between the folder and the name, so LUMO_FIXTURE_DIR has to end in one. "4_5"
// gives "libversion_fixture_4_5.so" in that folder.
std::string Fixture(const char* version) {
  return std::string(LUMO_FIXTURE_DIR) + "libversion_fixture_" + version + ".so";
}

// Each test gets its own registry root.
class RegistryTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so m_root exists before this runs. The
  // last argument, 1, overwrites the root that an earlier test left in the environment.
  void SetUp() override { setenv("LUMO_REGISTRY_ROOT", m_root.Path().c_str(), 1); }
  platform::testing::ScopedDir m_root;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  const std::string key = "Software\\Marlow Tessera Works\\LumoW32\\Settings";
  // The quote, backslash and line break are characters that a text store has to escape to keep the
  // value whole.
  ASSERT_TRUE(platform::RegSetString(Hive::CurrentUser, key, "LastDir", "/home/a \"b\"\\c\nd"));
  // The empty name is a value of its own beside the named ones in the same key.
  ASSERT_TRUE(platform::RegSetString(Hive::CurrentUser, key, "", "default"));
  // The largest 32-bit number shows that a DWORD is neither cut nor read back as negative.
  ASSERT_TRUE(platform::RegSetDword(Hive::CurrentUser, key, "Count", 0xFFFFFFFFu));
  ASSERT_TRUE(platform::RegSetString(Hive::CurrentUser, key, "LastDir", "/srv"));  // replaced

  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, key, "LastDir"), "/srv");
  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, key, ""), "default");
  EXPECT_EQ(platform::RegGetDword(Hive::CurrentUser, key, "Count"), 0xFFFFFFFFu);
  EXPECT_FALSE(platform::RegGetString(Hive::CurrentUser, key, "Count"));     // wrong type
  EXPECT_FALSE(platform::RegGetString(Hive::LocalMachine, key, "LastDir"));  // other hive

  // This text ends in a backslash. Stored unescaped before a closing quote, it would swallow that
  // quote.
  ASSERT_TRUE(platform::RegSetString(Hive::CurrentUser, key, "Quoted", "a\"b\\"));
  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, key, "Quoted"), "a\"b\\");
  EXPECT_TRUE(platform::RegDeleteValue(Hive::CurrentUser, key, "LastDir"));
  EXPECT_FALSE(platform::RegGetString(Hive::CurrentUser, key, "LastDir"));
  // Deleting one value must leave its neighbours in the key as they were.
  EXPECT_EQ(platform::RegGetDword(Hive::CurrentUser, key, "Count"), 0xFFFFFFFFu);
}

TEST_F(RegistryTest, KeysAreCreatedWithParentsListedAndDeletedWithTheirSubtree) {
  bool created = false;
  // Both calls succeed. Only the flag tells a key that was made now (true) from one that was
  // already there (false).
  ASSERT_TRUE(platform::RegCreateKey(Hive::LocalMachine, "SOFTWARE\\Lumo\\4.5", &created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(platform::RegCreateKey(Hive::LocalMachine, "SOFTWARE\\Lumo\\4.5", &created));
  EXPECT_FALSE(created);
  ASSERT_TRUE(platform::RegCreateKey(Hive::LocalMachine, "SOFTWARE\\Lumo\\Other"));
  // The list is compared in order and holds the direct children by their last name part, not by
  // their full path.
  EXPECT_EQ(platform::RegSubKeys(Hive::LocalMachine, "SOFTWARE\\Lumo"),
            (std::vector<std::string>{"4.5", "Other"}));

  ASSERT_TRUE(platform::RegDeleteKey(Hive::LocalMachine, "SOFTWARE\\Lumo"));
  EXPECT_FALSE(platform::RegKeyExists(Hive::LocalMachine, "SOFTWARE\\Lumo\\4.5"));
  EXPECT_TRUE(platform::RegKeyExists(Hive::LocalMachine, "SOFTWARE"));
  // Deleting a key that does not exist counts as success.
  EXPECT_TRUE(platform::RegDeleteKey(Hive::LocalMachine, "SOFTWARE\\Missing"));
}

TEST_F(RegistryTest, KeyNamesCannotLeaveTheRootOrHitTheValuesFile) {
  // Used raw as folder names, these would climb out of the key, split into two levels or meet the
  // values file. "%2E%2E" would collide with ".." if dots were percent-escaped and the percent
  // sign were not.
  for (const char* name : {"..", ".", ".values", "a/b", "%2E%2E", "../../escape"}) {
    SCOPED_TRACE(name);
    std::string key = std::string("Top\\") + name;
    ASSERT_TRUE(platform::RegSetString(Hive::CurrentUser, key, "v", name));
    EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, key, "v"), name);
    auto folder = platform::RegKeyFolder(Hive::CurrentUser, key);
    ASSERT_TRUE(folder);
    std::string top = m_root.Path() + "HKCU/Top/";
    ASSERT_EQ(folder->substr(0, top.size()), top);
    // The folder ends in a slash, and that must be the first slash after "HKCU/Top/". A raw "a/b"
    // would have one right after the "a" and fail here.
    EXPECT_EQ(folder->find('/', top.size()), folder->size() - 1);  // one folder below Top
  }
  // Six names must give six subkeys, so no two of them may share a folder.
  EXPECT_EQ(platform::RegSubKeys(Hive::CurrentUser, "Top").size(), 6u);
  // An empty part between two backslashes makes the key invalid, and so does an entirely empty
  // key.
  EXPECT_FALSE(platform::RegSetString(Hive::CurrentUser, "Top\\\\Empty", "v", "x"));
  EXPECT_FALSE(platform::RegCreateKey(Hive::CurrentUser, ""));
}

TEST(FileVersion, TheNoteIsReadFromTheFileAndOrdersVersions) {
  auto older = platform::ReadFileVersion(Fixture("4_4"));
  auto same = platform::ReadFileVersion(Fixture("4_5"));
  auto newer = platform::ReadFileVersion(Fixture("4_6"));
  ASSERT_TRUE(older && same && newer);
  // Version 4.5 packs into 0x00040005, with build and patch zero in the second word. 4.4 and 4.6
  // differ from it only in the low half of the first word.
  EXPECT_EQ(*same, (platform::FileVersion{(4u << 16) | 5u, 0}));
  EXPECT_LT(*older, *same);
  EXPECT_LT(*same, *newer);
}

TEST(FileVersion, FilesWithoutAGoodNoteHaveNoVersion) {
  platform::testing::ScopedDir dir;
  auto library = platform::ReadWholeFile(Fixture("4_5"));
  ASSERT_TRUE(library);
  std::string text = dir.File("text.so");
  WriteText(text, "not an ELF file at all, but long enough to hold a header........");
  std::string truncated = dir.File("truncated.so");
  // 64 bytes are just the header of a 64-bit ELF file, so the header looks right while the tables
  // it points to lie past the end.
  WriteText(truncated, std::string(library->begin(), library->begin() + 64));
  std::string noNote = dir.File("no_note");
  // The running test program is a well-formed ELF file, so this case gets past the format checks
  // and must fail for want of the note.
  std::filesystem::copy_file("/proc/self/exe", noNote);

  for (const std::string& path : {text, truncated, noNote, dir.File("missing.so")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(platform::ReadFileVersion(path));
  }
}

TEST(FileVersion, AMappedLibraryIsInUseUntilUnloaded) {
  platform::testing::ScopedDir dir;
  std::string copy = dir.File("libgauge.so");
  // A private copy is used so that nothing else has this path mapped before the test loads it.
  std::filesystem::copy_file(Fixture("4_4"), copy);
  EXPECT_FALSE(platform::FileInUse(copy));
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_TRUE(platform::FileInUse(copy));
  // This gives up the test's only handle, and the check must then follow the mapping, not the
  // file, which is still there.
  dlclose(handle);
  EXPECT_FALSE(platform::FileInUse(copy));
}

TEST(PendingReplacements, AddingKeepsOtherEntriesAndReplacesTheSameTarget) {
  platform::testing::ScopedDir dir;
  bool created = false;
  ASSERT_TRUE(platform::AddPendingReplacement(dir.Path(), {"libgauge.so", "old.$$$"}, &created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(platform::AddPendingReplacement(dir.Path(), {"libkeystream.so", "libkeystream.$$$"}));
  // The old libgauge.so line is dropped and the new one goes to the end, which is why
  // libkeystream.so comes first in the text below.
  ASSERT_TRUE(
      platform::AddPendingReplacement(dir.Path(), {"libgauge.so", "libgauge.$$$"}, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(ReadText(dir.File("rename.ini")),
            "[rename]\nlibkeystream.so=libkeystream.$$$\nlibgauge.so=libgauge.$$$\n");
  // A target with a folder part is refused, since the list may only name files in its own folder.
  EXPECT_FALSE(platform::AddPendingReplacement(dir.Path(), {"../libgauge.so", "x"}));
}

TEST(PendingReplacements, ApplyingMovesTheNewCopiesAndRemovesTheList) {
  platform::testing::ScopedDir dir;
  WriteText(dir.File("libgauge.so"), "old");
  WriteText(dir.File("libgauge.$$$"), "new");
  // The lines end in "\r\n" here, though the list is written with "\n". A carriage return left on
  // the name would make "libgauge.$$$" impossible to find.
  WriteText(dir.File("rename.ini"),
            "[rename]\r\nlibgauge.so=libgauge.$$$\r\nlibgone.so=libgone.$$$\r\n");

  // Only libgauge.so counts. libgone.so has no new copy waiting, and that neither raises the
  // result nor keeps the list from being removed.
  EXPECT_EQ(platform::ApplyPendingReplacements(dir.Path()), 1);
  EXPECT_EQ(ReadText(dir.File("libgauge.so")), "new");
  EXPECT_FALSE(platform::FileExists(dir.File("libgauge.$$$")));
  EXPECT_FALSE(platform::FileExists(dir.File("rename.ini")));
  EXPECT_EQ(platform::ApplyPendingReplacements(dir.Path()), 0);  // nothing left to do
}

TEST(PendingReplacements, ADamagedListMovesNothingOutOfTheFolder) {
  platform::testing::ScopedDir dir;
  std::string program = dir.File("program/");
  mkdir(program.c_str(), 0700);
  WriteText(dir.File("outside"), "keep");
  WriteText(program + "victim", "keep");
  // Each entry breaks one rule: before any section, target outside the folder, absolute source,
  // source "..", empty target, a file replaced by itself, and an entry under another section.
  WriteText(program + "rename.ini",
            "victim=../outside\n[rename]\n../outside=victim\nvictim=/etc/hostname\n"
            "victim=..\n=victim\nvictim=victim\n[other]\nvictim=outside\n");

  // The reader itself drops the bad entries, so applying the list has nothing to move.
  EXPECT_TRUE(platform::ReadPendingReplacements(program).empty());
  EXPECT_EQ(platform::ApplyPendingReplacements(program), 0);
  EXPECT_EQ(ReadText(dir.File("outside")), "keep");
  EXPECT_EQ(ReadText(program + "victim"), "keep");
}

}  // namespace
