#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "module/persistent_store.h"
#include "nacl_io/nacl_io.h"
#include "pp_stub/browser.h"
#include "support/temp_dir.h"

namespace {

TEST(PersistentStoreTest, NamesOfFilesResolveAndOthersSayWhy) {
  vantle_test::TempDir store("vantle-store-names");
  ASSERT_EQ(mkdir(store.File("sub").c_str(), 0700), 0);
  std::ofstream(store.File("clip.avi")) << "x";
  pp_stub::SetPersistentRoot(store.path());
  ASSERT_EQ(nacl_io_stub_mount("", kPersistentMount, "html5fs", 0, ""), 0);

  struct Case {
    const char* name;
    StoreNameProblem problem;
    const char* path;
  } cases[] = {
      {"clip.avi", StoreNameProblem::kNone, "/persistent/clip.avi"},
      {"./sub/../new.gif", StoreNameProblem::kNone, "/persistent/new.gif"},
      {"sub//a.avi", StoreNameProblem::kNone, "/persistent/sub/a.avi"},
      {"", StoreNameProblem::kFolder, ""},
      {"clip.avi/", StoreNameProblem::kFolder, ""},
      {"clip.avi/.", StoreNameProblem::kFolder, ""},
      {"sub", StoreNameProblem::kFolder, ""},
      {"sub/..", StoreNameProblem::kFolder, ""},
      {".", StoreNameProblem::kFolder, ""},
      {"../x.avi", StoreNameProblem::kOutside, ""},
      {"sub/../../x.avi", StoreNameProblem::kOutside, ""},
      {"a\0b", StoreNameProblem::kOutside, ""},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) == "a\0b" ? std::string("a\0b", 3) : c.name;
    std::string path;
    EXPECT_EQ(ResolveStoreName(name, &path), c.problem) << '"' << c.name << '"';
    EXPECT_EQ(path, c.path) << '"' << c.name << '"';
  }
  EXPECT_STREQ(StoreNameProblemText(StoreNameProblem::kFolder), "names a folder");
  EXPECT_STREQ(StoreNameProblemText(StoreNameProblem::kOutside), "leaves the persistent store");
  pp_stub::ResetMounts();
  pp_stub::SetPersistentRoot("");
}

}  // namespace
