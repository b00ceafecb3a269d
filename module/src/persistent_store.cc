#include "module/persistent_store.h"

#include <sys/stat.h>

#include <vector>

#include "nacl_io/host_path.h"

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

bool IsFolder(const std::string& modulePath) {
  const std::string host = nacl_io_stub::HostPath(modulePath);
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
  std::vector<std::string> parts;
  if (name.find('\0') != std::string::npos || !NormalisedParts(name, &parts))
    return StoreNameProblem::kOutside;
  if (parts.empty() || WrittenAsFolder(name)) return StoreNameProblem::kFolder;
  std::string resolved = kPersistentMount;
  for (const std::string& part : parts) resolved += "/" + part;
  if (IsFolder(resolved)) return StoreNameProblem::kFolder;
  *path = resolved;
  return StoreNameProblem::kNone;
}
