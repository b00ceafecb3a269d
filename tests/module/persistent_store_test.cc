/*
 * Tests the persistent store, which maps page file names onto a host folder through the nacl_io
 * stub's html5fs mount. It covers resolving names and the reason each refused name gives,
 * creating, reading and removing files only inside the mount, and building reply paths from names
 * as the page wrote them. Each test points pp_stub at a scratch folder as the persistent root and
 * resets the mounts and the root when done, so neither leaks into later tests.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "module/persistent_store.h"
#include "nacl_io/nacl_io.h"
#include "pp_stub/browser.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

TEST(PersistentStoreTest, NamesOfFilesResolveAndOthersSayWhy) {
  vantle_test::TempDir store("vantle-store-names");
  // The store holds both a folder and a file, so names that land on either can be told apart.
  ASSERT_EQ(mkdir(store.File("sub").c_str(), 0700), 0);
  std::ofstream(store.File("clip.avi")) << "x";
  pp_stub::SetPersistentRoot(store.path());
  // Whether a name such as sub is a folder depends on what the mount holds, so the mount is made
  // before the cases run.
  ASSERT_EQ(nacl_io_stub_mount("", kPersistentMount, "html5fs", 0, ""), 0);

  // Names are normalised under /persistent: dot segments and double slashes collapse, a leading
  // /persistent is dropped once, and any other leading slash counts from the store's root. Names
  // that end as a folder give kFolder, and names that climb above the root or hold a NUL byte give
  // kOutside. Either problem leaves the path empty.
  struct Case {
    std::string name;
    StoreNameProblem problem;
    const char* path;
  } cases[] = {
      {"clip.avi", StoreNameProblem::kNone, "/persistent/clip.avi"},
      {"./sub/../new.gif", StoreNameProblem::kNone, "/persistent/new.gif"},
      {"sub//a.avi", StoreNameProblem::kNone, "/persistent/sub/a.avi"},
      // Names as replies write them mean the name after the prefix, once.
      {"/persistent/clip.avi", StoreNameProblem::kNone, "/persistent/clip.avi"},
      {"/persistent//sub/./a.avi", StoreNameProblem::kNone, "/persistent/sub/a.avi"},
      {"/persistent/persistent/a.avi", StoreNameProblem::kNone, "/persistent/persistent/a.avi"},
      {"/persistentx/a.avi", StoreNameProblem::kNone, "/persistent/persistentx/a.avi"},
      {"/sub/a.avi", StoreNameProblem::kNone, "/persistent/sub/a.avi"},
      {"", StoreNameProblem::kFolder, ""},
      {"clip.avi/", StoreNameProblem::kFolder, ""},
      {"clip.avi/.", StoreNameProblem::kFolder, ""},
      {"sub", StoreNameProblem::kFolder, ""},
      {"sub/..", StoreNameProblem::kFolder, ""},
      {".", StoreNameProblem::kFolder, ""},
      {"/persistent", StoreNameProblem::kFolder, ""},
      {"/persistent/", StoreNameProblem::kFolder, ""},
      {"/persistent/.", StoreNameProblem::kFolder, ""},
      {"/persistent/sub", StoreNameProblem::kFolder, ""},
      {"/persistent/clip.avi/", StoreNameProblem::kFolder, ""},
      {"../x.avi", StoreNameProblem::kOutside, ""},
      {"sub/../../x.avi", StoreNameProblem::kOutside, ""},
      {"/persistent/../x.avi", StoreNameProblem::kOutside, ""},
      {"/persistent/..", StoreNameProblem::kOutside, ""},
      {"a\0b"s, StoreNameProblem::kOutside, ""},
      {"clip.avi\0.gif"s, StoreNameProblem::kOutside, ""},
      {"/persistent/clip.avi\0"s, StoreNameProblem::kOutside, ""},
  };
  for (const Case& c : cases) {
    // The shown form prints each NUL byte as \0, so the failure message shows the whole name.
    const std::string shown = StoreNameText(c.name);
    std::string path;
    EXPECT_EQ(ResolveStoreName(c.name, &path), c.problem) << '"' << shown << '"';
    EXPECT_EQ(path, c.path) << '"' << shown << '"';
  }
  EXPECT_STREQ(StoreNameProblemText(StoreNameProblem::kFolder), "names a folder");
  EXPECT_STREQ(StoreNameProblemText(StoreNameProblem::kOutside), "leaves the persistent store");
  pp_stub::ResetMounts();
  pp_stub::SetPersistentRoot("");
}

// A store mounted over a scratch folder for one test.
class MountedStore {
 public:
  // The root is set before MountStore, so the mount lands on this test's scratch folder; mounted
  // records whether it succeeded.
  MountedStore() {
    pp_stub::SetPersistentRoot(dir.path());
    mounted = MountStore(0, nullptr);
  }
  // Clearing the mounts and the root keeps later tests from seeing this folder.
  ~MountedStore() {
    pp_stub::ResetMounts();
    pp_stub::SetPersistentRoot("");
  }
  // Declared before mounted, and built before the constructor body runs, so its path is ready for
  // SetPersistentRoot.
  vantle_test::TempDir dir{"vantle-store-files"};
  bool mounted = false;
};

// Reads a host file whole in binary; a missing file gives an empty string.
std::string Contents(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PersistentStoreTest, FilesAreCreatedReadAndRemovedInsideTheStoreOnly) {
  MountedStore store;
  ASSERT_TRUE(store.mounted);
  std::ofstream(store.dir.File("old.avi")) << "old contents";

  // Creating empties an existing file and writes where the store lives.
  std::unique_ptr<std::fstream> created = CreateStoreFile("/persistent/old.avi");
  ASSERT_TRUE(created->is_open());
  *created << "new";
  // Releasing the stream closes it, so the written bytes reach the host file before it is read
  // back.
  created.reset();
  EXPECT_EQ(Contents(store.dir.File("old.avi")), "new");
  EXPECT_EQ(StoreHostPath("/persistent/old.avi"), store.dir.File("old.avi"));

  std::unique_ptr<std::ifstream> read = OpenStoreFile("/persistent/old.avi");
  std::string word;
  ASSERT_TRUE(*read >> word);
  EXPECT_EQ(word, "new");
  read.reset();

  EXPECT_TRUE(RemoveStoreFile("/persistent/old.avi"));
  // Removing a file that no longer exists reports false.
  EXPECT_FALSE(RemoveStoreFile("/persistent/old.avi")) << "nothing left to remove";
  EXPECT_FALSE(OpenStoreFile("/persistent/old.avi")->is_open());

  // A path that climbs out of the store reaches nothing, whatever is there.
  const std::string outside = store.dir.path() + "-outside.txt";
  std::ofstream(outside) << "keep";
  // Builds /persistent/../ followed by that neighbour's file name.
  const std::string climbing = "/persistent/../" + outside.substr(outside.rfind('/') + 1);
  EXPECT_EQ(StoreHostPath(climbing), "");
  EXPECT_FALSE(OpenStoreFile(climbing)->is_open());
  EXPECT_FALSE(CreateStoreFile(climbing)->is_open());
  EXPECT_FALSE(RemoveStoreFile(climbing));
  EXPECT_EQ(Contents(outside), "keep");
  std::remove(outside.c_str());
}

// With a root set but no mount, opening, creating and removing all fail, and the host file keeps
// its contents.
TEST(PersistentStoreTest, NothingOpensBeforeTheMount) {
  vantle_test::TempDir dir("vantle-store-unmounted");
  std::ofstream(dir.File("clip.avi")) << "x";
  pp_stub::SetPersistentRoot(dir.path());
  EXPECT_FALSE(OpenStoreFile("/persistent/clip.avi")->is_open());
  EXPECT_FALSE(CreateStoreFile("/persistent/new.avi")->is_open());
  EXPECT_FALSE(RemoveStoreFile("/persistent/clip.avi"));
  EXPECT_EQ(Contents(dir.File("clip.avi")), "x");
  pp_stub::SetPersistentRoot("");
}

// Replies name a page's file by the name as the page wrote it, under the
// store's prefix written once; a NUL byte shows as "\0", so that the text
// does not end there and name another file.
TEST(PersistentStoreTest, ReplyPathsKeepThePageNameAsWritten) {
  // StoreNameText keeps a name as written apart from NUL bytes. StorePath adds /persistent/ unless
  // the name is /persistent itself or starts with /persistent/, so /persistentx gets the prefix
  // with a double slash, and nothing is normalised.
  const struct {
    std::string name;
    const char* text;
    const char* path;
  } cases[] = {
      {"a.gif", "a.gif", "/persistent/a.gif"},
      {"./x/../a.gif", "./x/../a.gif", "/persistent/./x/../a.gif"},
      {"", "", "/persistent/"},
      {"/persistent/a.gif", "/persistent/a.gif", "/persistent/a.gif"},
      {"/persistent/", "/persistent/", "/persistent/"},
      {"/persistent", "/persistent", "/persistent"},
      {"/persistentx/a.gif", "/persistentx/a.gif", "/persistent//persistentx/a.gif"},
      {"clip.avi\0.gif"s, "clip.avi\\0.gif", "/persistent/clip.avi\\0.gif"},
      {"\0\0"s, "\\0\\0", "/persistent/\\0\\0"},
      {"/persistent/\0"s, "/persistent/\\0", "/persistent/\\0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreNameText(c.name), c.text);
    EXPECT_EQ(StorePath(c.name), c.path);
  }
}

}  // namespace
