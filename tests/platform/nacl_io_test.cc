/*
 * Tests the nacl_io stub's mount of an html5fs persistent store onto a host directory, and its
 * HostPath mapping from module paths to host paths. MountTest holds the main-thread scope, a
 * temporary directory and that directory's path as root_. Its Mount helper mounts a type at a
 * target with persistent-store options. Each test sets pp_stub's persistent root before mounting,
 * and that root decides which host directory the mount maps to.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "nacl_io/nacl_io.h"
#include "pp_stub/browser.h"
#include "support/temp_dir.h"

namespace {

class MountTest : public ::testing::Test {
 protected:
  // Returns 0 on success, or -1 with errno set when refused, as RefusalsSetErrno checks.
  int Mount(const char* type = "html5fs", const char* target = "/persistent") {
    return nacl_io_stub_mount("", target, type, 0, "type=PERSISTENT,expected_size=1048576");
  }

  pp_stub::MainThreadScope main_thread_;
  vantle_test::TempDir store_{"vantle-mount"};
  // Must be declared after store_, because members initialise in declaration order and root_ reads
  // store_.
  const std::string root_ = store_.path();
};

TEST_F(MountTest, RefusalsSetErrno) {
  EXPECT_EQ(nacl_io_init_ppapi(1, nullptr), 0);
  struct Case {
    const char* name;
    std::string root;
    bool fail_switch;
    const char* type;
    int error;
  } cases[] = {
      {"no directory", "", false, "html5fs", ENOENT},
      {"missing directory", "/nonexistent/vantle", false, "html5fs", ENOENT},
      {"browser refuses", root_, true, "html5fs", EACCES},
      {"unknown type", root_, false, "memfs", ENODEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pp_stub::SetPersistentRoot(c.root);
    pp_stub::GetSwitches().fail_mount = c.fail_switch;
    // Cleared first so a stale errno from an earlier case cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(Mount(c.type), -1);
    EXPECT_EQ(errno, c.error);
  }
}

// A second "init" mounts the store again: that must succeed and leave the
// files where they were.
TEST_F(MountTest, MountingTheStoreAgainSucceedsAndKeepsItsDirectory) {
  pp_stub::SetPersistentRoot(root_);
  ASSERT_EQ(Mount(), 0);
  // Records where a file maps under the first mount. Remounting with a different persistent root
  // must leave this mapping unchanged.
  const std::string before = nacl_io_stub::HostPath("/persistent/a.avi");
  vantle_test::TempDir elsewhere("vantle-mount-other");
  pp_stub::SetPersistentRoot(elsewhere.path());
  EXPECT_EQ(Mount(), 0);
  EXPECT_EQ(Mount("html5fs", "/persistent/"), 0) << "the same target, spelt differently";
  EXPECT_EQ(nacl_io_stub::HostPath("/persistent/a.avi"), before);
}

TEST_F(MountTest, FilesOpenedThroughTheMappingLandInTheHostDirectory) {
  pp_stub::SetPersistentRoot(root_);
  ASSERT_EQ(Mount(), 0);
  {
    std::ofstream out(nacl_io_stub::HostPath("/persistent/clip.avi"), std::ios::binary);
    ASSERT_TRUE(out.good());
    out << "RIFF";
  }
  // Reads through the host directory directly, proving the mapped path landed inside root_.
  std::ifstream in(root_ + "/clip.avi");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "RIFF");
}

TEST_F(MountTest, HostPathNormalisesAndConfines) {
  pp_stub::SetPersistentRoot(root_);
  // Before any mount, HostPath gives an empty string for a persistent path.
  EXPECT_EQ(nacl_io_stub::HostPath("/persistent/a.gif"), "") << "nothing is mounted yet";
  ASSERT_EQ(Mount(), 0);
  char resolved[PATH_MAX];
  // The expected paths use the resolved form of root_, because the temporary directory's path may
  // not be canonical.
  ASSERT_NE(realpath(root_.c_str(), resolved), nullptr);
  const std::string root = resolved;
  struct Case {
    std::string path;
    std::string host;
  } cases[] = {
      {"/persistent/a.gif", root + "/a.gif"},
      {"/persistent/sub/./b.avi", root + "/sub/b.avi"},
      {"/persistent//sub//c", root + "/sub/c"},
      {"/persistent/a/../d", root + "/d"},
      {"/persistent", root},
      {"/persistent/", root},
      {"/persistent/..", ""},
      {"/persistent/../etc/passwd", ""},
      {"/persistent/a/../../x", ""},
      {"/persistent/./../x", ""},
      {std::string("/persistent/a\0b", 15), ""},
      {"/persistent2/a", "/persistent2/a"},
      {"/tmp/x.gif", "/tmp/x.gif"},
      {"relative/y", "relative/y"},
  };
  // Dot segments, doubled slashes and a trailing slash normalise within the root. A path that
  // climbs out of it, or holds an embedded NUL (the explicit length 15 keeps it), maps to an empty
  // string. Paths outside /persistent, including /persistent2, which only shares a prefix, and
  // relative paths pass through unchanged.
  for (const Case& c : cases) EXPECT_EQ(nacl_io_stub::HostPath(c.path), c.host) << c.path;
}

}  // namespace
