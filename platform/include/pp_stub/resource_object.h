// The object behind a platform resource (a graphics context, an image, a
// sound output, a track). Copies of a pp::Resource share one object; the
// object goes with the last copy. Each object gets a process-unique id.
#ifndef PP_STUB_RESOURCE_OBJECT_H_
#define PP_STUB_RESOURCE_OBJECT_H_

#include "ppapi/c/pp_resource.h"

namespace pp_stub {

class ResourceObject {
 public:
  ResourceObject();
  virtual ~ResourceObject();
  ResourceObject(const ResourceObject&) = delete;
  ResourceObject& operator=(const ResourceObject&) = delete;

  PP_Resource id() const { return id_; }

 private:
  const PP_Resource id_;
};

}  // namespace pp_stub

#endif  // PP_STUB_RESOURCE_OBJECT_H_
