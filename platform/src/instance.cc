/*
 * Implements pp::Instance's defaults and its links to the platform. Construction registers the
 * instance and destruction unregisters it. BindGraphics marks one Graphics2D context as bound, so
 * that its flushes reach the screen. Messages and console output are forwarded to the browser
 * state.
 */
#include "ppapi/cpp/instance.h"

#include "browser_state.h"
#include "graphics_2d_impl.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/instance_handle.h"

namespace pp {

InstanceHandle::InstanceHandle(Instance* instance)
    : pp_instance_(instance ? instance->pp_instance() : 0) {}

Instance::Instance(PP_Instance instance) : pp_instance_(instance) {
  pp_stub::RegisterInstance(instance, this);
}

Instance::~Instance() {
  // Unbinding on destruction stops a context that outlives its instance from publishing flushes.
  auto bound = std::static_pointer_cast<pp_stub::Graphics2DImpl>(bound_graphics_.lock());
  if (bound) bound->SetBound(false);
  pp_stub::UnregisterInstance(pp_instance_);
}

bool Instance::Init(uint32_t, const char*[], const char*[]) { return true; }

// Both rectangles passed on are the view's own rect.
void Instance::DidChangeView(const View& view) { DidChangeView(view.GetRect(), view.GetRect()); }

void Instance::DidChangeView(const Rect&, const Rect&) {}

void Instance::DidChangeFocus(bool) {}

bool Instance::HandleInputEvent(const InputEvent&) { return false; }

bool Instance::HandleDocumentLoad(const URLLoader&) { return false; }

void Instance::HandleMessage(const Var&) {}

bool Instance::BindGraphics(const Graphics2D& graphics) {
  // Binding fails for a null context, when the fail_bind switch is set, or for a context made for
  // another instance.
  if (graphics.is_null() || pp_stub::GetSwitches().fail_bind) return false;
  auto impl = std::static_pointer_cast<pp_stub::Graphics2DImpl>(graphics.stub_object());
  if (impl->instance() != pp_instance_) return false;
  auto previous = std::static_pointer_cast<pp_stub::Graphics2DImpl>(bound_graphics_.lock());
  // Only one context is bound at a time. Rebinding the same context leaves it bound.
  if (previous && previous != impl) previous->SetBound(false);
  impl->SetBound(true);
  bound_graphics_ = impl;
  return true;
}

void Instance::PostMessage(const Var& message) { pp_stub::DeliverToPage(message); }

void Instance::LogToConsole(PP_LogLevel level, const Var& value) {
  pp_stub::DeliverToConsole(level, value.is_string() ? value.AsString() : value.DebugString());
}

void Instance::LogToConsoleWithSource(PP_LogLevel level, const Var& source, const Var& value) {
  const std::string text = value.is_string() ? value.AsString() : value.DebugString();
  // An empty source gives the bare text. Otherwise the text is prefixed with "source: ".
  pp_stub::DeliverToConsole(level,
                            source.AsString().empty() ? text : source.AsString() + ": " + text);
}

}  // namespace pp
