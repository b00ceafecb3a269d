// One embedding of the module in a page. The browser calls the virtual
// operations on the main thread; PostMessage and LogToConsole may be called
// from any thread.
#ifndef PPAPI_CPP_INSTANCE_H_
#define PPAPI_CPP_INSTANCE_H_

#include <stdint.h>

#include <memory>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/ppb_console.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/view.h"

namespace pp_stub {
class ResourceObject;
}

namespace pp {

class Graphics2D;

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  virtual ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  PP_Instance pp_instance() const { return pp_instance_; }

  // The browser's calls, in this order of slots.
  virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
  virtual void DidChangeView(const View& view);  // default: the two-rectangle form
  virtual void DidChangeView(const Rect& position, const Rect& clip);
  virtual void DidChangeFocus(bool has_focus);
  virtual bool HandleInputEvent(const InputEvent& event);
  virtual bool HandleDocumentLoad(const URLLoader& url_loader);
  virtual void HandleMessage(const Var& message);

  // Makes the context this instance's visible picture. False for a null
  // context, a context of another instance, or when the browser refuses.
  bool BindGraphics(const Graphics2D& graphics);
  // Sends the value to the page. The page gets a copy made at the call, so
  // later changes to a shared dictionary do not reach it.
  void PostMessage(const Var& message);
  // Writes the value to the developer console, at once, on the calling thread.
  void LogToConsole(PP_LogLevel level, const Var& value);
  void LogToConsoleWithSource(PP_LogLevel level, const Var& source, const Var& value);

 private:
  const PP_Instance pp_instance_;
  std::weak_ptr<pp_stub::ResourceObject> bound_graphics_;
};

}  // namespace pp

#endif  // PPAPI_CPP_INSTANCE_H_
