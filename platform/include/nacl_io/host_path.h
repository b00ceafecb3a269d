// Where a file of the module's file system lives on this machine.
//
// The module names its files "/persistent/..." as the browser's file layer
// does; every place that opens a file passes the name through HostPath and
// keeps the "/persistent/..." name in everything it reports.
#ifndef NACL_IO_HOST_PATH_H_
#define NACL_IO_HOST_PATH_H_

#include <string>

namespace nacl_io_stub {

// The mount target of the persistent file system.
constexpr const char kPersistentRoot[] = "/persistent";

// A path under a mounted target maps into that mount's host directory after
// lexical normalisation (empty and "." parts dropped, ".." pops a part).
// These map to "" (a name no open accepts, so the open fails as for a
// missing file): a path that climbs above its mount root, a path holding a
// NUL byte, and a path under "/persistent" while nothing is mounted there.
// Any other path is a host path already and comes back unchanged.
std::string HostPath(const std::string& path);

}  // namespace nacl_io_stub

#endif  // NACL_IO_HOST_PATH_H_
