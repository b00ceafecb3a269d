// The persistent store: the browser's persistent file system, mounted at
// "/persistent". Every file name a page sends is taken relative to it.
//
// This is the one place that knows how the store is reached: its mount, the
// mapping of a page's name onto a module path, and the opening, creating and
// removing of its files. The rest of the module goes through here.
#ifndef MODULE_PERSISTENT_STORE_H_
#define MODULE_PERSISTENT_STORE_H_

#include <fstream>
#include <memory>
#include <string>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/ppb.h"

// The mount target, and the prefix of every module path in the store.
constexpr const char kPersistentMount[] = "/persistent";
constexpr const char kPersistentPrefix[] = "/persistent/";

// Why a page's name cannot name a file of the store.
enum class StoreNameProblem {
  kNone,
  kFolder,   // empty, ends in "/", "." or "..", or names a folder
  kOutside,  // ".." climbs above the store, or the name holds a NUL byte
};

// "names a folder", "leaves the persistent store" ("" for kNone).
const char* StoreNameProblemText(StoreNameProblem problem);

// Turns a page's file name into the module path of the file it names:
// "/persistent/" and the name's parts, with empty and "." parts dropped and
// ".." resolved. A name that starts with "/persistent/", as replies write
// paths, means the name after it ("/persistent" alone is the store's own
// folder). Every command that opens or creates a file by a page's name goes
// through here, so a name that would reach a folder or leave the store is
// refused the same way everywhere. `path` is set only for kNone.
StoreNameProblem ResolveStoreName(const std::string& name, std::string* path);

// A page's name as texts show it: as the page wrote it, with each NUL byte
// written "\0", since a text ends at its first NUL.
std::string StoreNameText(const std::string& name);
// The path that replies name: "/persistent/" + the name as texts show it,
// the prefix left out when the name has it already.
std::string StorePath(const std::string& name);

// Prepares the file layer for `instance` and mounts the browser's persistent
// file system at "/persistent". False when the mount is refused.
bool MountStore(PP_Instance instance, PPB_GetInterface getInterface);

// The file behind a module path on this machine, for a library that opens
// files by name itself (the GIF writer); "" for a path no open may reach.
std::string StoreHostPath(const std::string& path);
// The file at a module path opened for binary reading; check the stream.
std::unique_ptr<std::ifstream> OpenStoreFile(const std::string& path);
// The file at a module path created, or emptied when it exists, for binary
// reading and writing; check the stream. The stream has no buffer: every
// write goes to the file as it is made, and one the store refuses leaves
// nothing behind, so gather small writes before handing them to it.
std::unique_ptr<std::fstream> CreateStoreFile(const std::string& path);
// Removes the file at a module path; false when nothing was removed.
bool RemoveStoreFile(const std::string& path);

#endif  // MODULE_PERSISTENT_STORE_H_
