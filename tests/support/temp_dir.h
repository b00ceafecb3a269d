// A scratch directory under the system's temporary directory, removed with
// everything in it when the object goes.
#ifndef TESTS_SUPPORT_TEMP_DIR_H_
#define TESTS_SUPPORT_TEMP_DIR_H_

#include <cstddef>
#include <string>

namespace vantle_test {

class TempDir {
 public:
  // `prefix` names the directory ("<prefix>-XXXXXX"); aborts the test
  // program when no directory can be made.
  explicit TempDir(const std::string& prefix = "vantle-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes `size` bytes as the file `name` in the directory; its path.
  std::string WriteFile(const std::string& name, const void* bytes, size_t size) const;

 private:
  std::string path_;
};

// The bytes of the file at `path` ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_TEMP_DIR_H_
