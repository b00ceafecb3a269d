#include "nacl_io/nacl_io.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "browser_state.h"

namespace pp_stub {

namespace {

std::mutex g_mounts_lock;
// The host directory of each mount (no trailing "/" but for "/" itself), by
// normalised target.
std::map<std::string, std::string> g_mounts;

// Splits on '/', dropping empty and "." parts and resolving "..". False when
// ".." would climb above the start.
bool NormalisedParts(const std::string& path, std::vector<std::string>* parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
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

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

// Whether `path` is `target` itself or lies below it.
bool IsAtOrUnder(const std::string& path, const std::string& target) {
  return path.compare(0, target.size(), target) == 0 &&
         (path.size() == target.size() || path[target.size()] == '/');
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void ResetMounts() {
  std::lock_guard<std::mutex> hold(g_mounts_lock);
  g_mounts.clear();
}

}  // namespace pp_stub

extern "C" int nacl_io_init_ppapi(PP_Instance, PPB_GetInterface) { return 0; }

extern "C" int nacl_io_stub_mount(const char*, const char* target, const char* filesystem_type,
                                  unsigned long, const void*) {
  using namespace pp_stub;
  if (!target || target[0] != '/' || !filesystem_type) {
    errno = EINVAL;
    return -1;
  }
  if (std::string(filesystem_type) != "html5fs") {
    errno = ENODEV;
    return -1;
  }
  std::vector<std::string> parts;
  NormalisedParts(target, &parts);  // an absolute path cannot climb above "/"
  const std::string key = Join(parts);
  if (GetSwitches().fail_mount) {
    errno = EACCES;
    return -1;
  }
  const std::string root = PersistentRoot();
  if (!IsDirectory(root)) {
    errno = ENOENT;
    return -1;
  }
  std::lock_guard<std::mutex> hold(g_mounts_lock);
  // Only one type is known, so a target mounted already holds the store:
  // mounting it again is fine.
  if (g_mounts.count(key)) return 0;
  char resolved[PATH_MAX];
  std::string host_root = realpath(root.c_str(), resolved) ? resolved : root;
  while (host_root.size() > 1 && host_root.back() == '/') host_root.pop_back();
  g_mounts[key] = std::move(host_root);
  return 0;
}

namespace nacl_io_stub {

std::string HostPath(const std::string& path) {
  using namespace pp_stub;
  if (path.find('\0') != std::string::npos) return std::string();
  {
    std::lock_guard<std::mutex> hold(g_mounts_lock);
    // The deepest target first, so a mount inside another one wins.
    for (auto it = g_mounts.rbegin(); it != g_mounts.rend(); ++it) {
      const auto& mount = *it;
      const std::string& target = mount.first;
      const bool at_root = target == "/";
      if (!at_root && !IsAtOrUnder(path, target)) continue;
      std::vector<std::string> parts;
      if (!NormalisedParts(path.substr(at_root ? 0 : target.size()), &parts)) return std::string();
      std::string host = mount.second;
      for (const std::string& part : parts) host += "/" + part;
      return host;
    }
  }
  return IsAtOrUnder(path, kPersistentRoot) ? std::string() : path;
}

}  // namespace nacl_io_stub
