// Input events. The module requests none; the type completes the instance's
// virtual interface.
#ifndef PPAPI_CPP_INPUT_EVENT_H_
#define PPAPI_CPP_INPUT_EVENT_H_

namespace pp {

class InputEvent {};

}  // namespace pp

#endif  // PPAPI_CPP_INPUT_EVENT_H_
