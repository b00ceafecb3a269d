#include "module/persistent_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "nacl_io/nacl_io.h"

namespace {

// The name's parts after dropping empty and "." parts and resolving "..";
// false when ".." climbs above the start.
bool NormalisedParts(const std::string& name, std::vector<std::string>* parts) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") {
      if (parts->empty()) return false;
      parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->push_back(part);
    }
    start = end + 1;
  }
  return true;
}

// A name that ends in a separator or a dot part is written as a folder's,
// whatever the store holds under it.
bool WrittenAsFolder(const std::string& name) {
  if (name.empty() || name.back() == '/') return true;
  const size_t slash = name.rfind('/');
  const std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
  return last == "." || last == "..";
}

constexpr size_t kPrefixLength = sizeof kPersistentPrefix - 1;

// Whether the page wrote the name as a path of the store, as replies write
// them: "/persistent" itself or a path below it.
bool WrittenAsStorePath(const std::string& name) {
  return name == kPersistentMount || name.compare(0, kPrefixLength, kPersistentPrefix) == 0;
}

// The part of a page's name that names a file in the store.
std::string NameInStore(const std::string& name) {
  return WrittenAsStorePath(name) ? name.substr(std::min(name.size(), kPrefixLength)) : name;
}

bool IsFolder(const std::string& modulePath) {
  const std::string host = StoreHostPath(modulePath);
  struct stat info {};
  return !host.empty() && stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

const char* StoreNameProblemText(StoreNameProblem problem) {
  switch (problem) {
    case StoreNameProblem::kFolder: return "names a folder";
    case StoreNameProblem::kOutside: return "leaves the persistent store";
    case StoreNameProblem::kNone: break;
  }
  return "";
}

StoreNameProblem ResolveStoreName(const std::string& name, std::string* path) {
  const std::string inStore = NameInStore(name);
  std::vector<std::string> parts;
  if (inStore.find('\0') != std::string::npos || !NormalisedParts(inStore, &parts))
    return StoreNameProblem::kOutside;
  if (parts.empty() || WrittenAsFolder(inStore)) return StoreNameProblem::kFolder;
  std::string resolved = kPersistentMount;
  for (const std::string& part : parts) resolved += "/" + part;
  if (IsFolder(resolved)) return StoreNameProblem::kFolder;
  *path = resolved;
  return StoreNameProblem::kNone;
}

std::string StoreNameText(const std::string& name) {
  std::string text;
  for (const char c : name) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

std::string StorePath(const std::string& name) {
  return (WrittenAsStorePath(name) ? "" : kPersistentPrefix) + StoreNameText(name);
}

bool MountStore(PP_Instance instance, PPB_GetInterface getInterface) {
  nacl_io_init_ppapi(instance, getInterface);
  // The file layer's own mount call; the operating system's mount(2) is
  // another function.
  return nacl_io_stub_mount("", kPersistentMount, "html5fs", 0,
                            "type=PERSISTENT,expected_size=1048576") == 0;
}

std::string StoreHostPath(const std::string& path) { return nacl_io_stub::HostPath(path); }

std::unique_ptr<std::ifstream> OpenStoreFile(const std::string& path) {
  return std::make_unique<std::ifstream>(StoreHostPath(path), std::ios::binary);
}

std::unique_ptr<std::fstream> CreateStoreFile(const std::string& path) {
  auto file = std::make_unique<std::fstream>();
  // A file stream's buffer keeps a short write that the store refused, and
  // tries it again at every later seek, which then fails too: a file that
  // cannot be positioned any more cannot be completed. The buffer can only
  // be turned off before the file is opened.
  file->rdbuf()->pubsetbuf(nullptr, 0);
  file->open(StoreHostPath(path),
             std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  return file;
}

bool RemoveStoreFile(const std::string& path) {
  const std::string host = StoreHostPath(path);
  return !host.empty() && std::remove(host.c_str()) == 0;
}
