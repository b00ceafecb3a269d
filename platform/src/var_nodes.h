// The shared objects behind compound values. Each locks itself, so copies of
// one value may be used from several threads.
#ifndef PLATFORM_SRC_VAR_NODES_H_
#define PLATFORM_SRC_VAR_NODES_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ppapi/cpp/var.h"

namespace pp_stub {

struct DictionaryNode {
  mutable std::mutex lock;
  std::map<std::string, pp::Var> items;
};

struct ArrayNode {
  mutable std::mutex lock;
  std::vector<pp::Var> items;
};

struct ArrayBufferNode {
  std::unique_ptr<uint8_t[]> bytes;  // null only when allocation failed
  uint32_t length = 0;
};

}  // namespace pp_stub

#endif  // PLATFORM_SRC_VAR_NODES_H_
