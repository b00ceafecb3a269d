// The persistent store: the browser's persistent file system, mounted at
// "/persistent". Every file name a page sends is taken relative to it.
#ifndef MODULE_PERSISTENT_STORE_H_
#define MODULE_PERSISTENT_STORE_H_

#include <string>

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
// ".." resolved. Every command that opens or creates a file by a page's name
// goes through here, so a name that would reach a folder or leave the store
// is refused the same way everywhere. `path` is set only for kNone.
StoreNameProblem ResolveStoreName(const std::string& name, std::string* path);

#endif  // MODULE_PERSISTENT_STORE_H_
