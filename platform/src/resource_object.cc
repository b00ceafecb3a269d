/*
 * Gives every ResourceObject a distinct id from an atomic counter starting at 1000.
 */
#include "pp_stub/resource_object.h"

#include <atomic>

namespace pp_stub {

namespace {

std::atomic<PP_Resource> g_next_resource_id{1000};

}  // namespace

ResourceObject::ResourceObject() : id_(g_next_resource_id++) {}

ResourceObject::~ResourceObject() = default;

}  // namespace pp_stub
