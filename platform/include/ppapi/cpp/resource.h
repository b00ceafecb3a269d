// Base of every platform resource handle. A null resource has no object.
#ifndef PPAPI_CPP_RESOURCE_H_
#define PPAPI_CPP_RESOURCE_H_

#include <memory>

#include "pp_stub/resource_object.h"
#include "ppapi/c/pp_resource.h"

namespace pp {

class Resource {
 public:
  Resource() = default;
  explicit Resource(std::shared_ptr<pp_stub::ResourceObject> object) : object_(std::move(object)) {}

  bool is_null() const { return !object_; }
  PP_Resource pp_resource() const { return object_ ? object_->id() : 0; }

  // The shared object; stand-in classes reach their implementation here.
  const std::shared_ptr<pp_stub::ResourceObject>& stub_object() const { return object_; }

  bool operator==(const Resource& other) const { return object_ == other.object_; }
  bool operator!=(const Resource& other) const { return object_ != other.object_; }

 protected:
  std::shared_ptr<pp_stub::ResourceObject> object_;
};

}  // namespace pp

#endif  // PPAPI_CPP_RESOURCE_H_
