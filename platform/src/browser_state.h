// What the stand-in's parts share inside the platform library.
#ifndef PLATFORM_SRC_BROWSER_STATE_H_
#define PLATFORM_SRC_BROWSER_STATE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "pp_stub/browser.h"
#include "ppapi/c/ppb_console.h"

namespace pp_stub {

// True when this thread start is the one the failThreadStart switch refuses.
bool ConsumeThreadStartFailure();
// False when the failArrayBufferAfter switch refuses this array buffer.
bool ArrayBufferAllowed();

void DeliverToPage(const pp::Var& value);
void DeliverToConsole(PP_LogLevel level, const std::string& text);

void PublishScreen(Picture picture);
void ResetGraphics();  // flush mode, held flushes, screen

void AppendToSpeaker(const void* bytes, size_t size, uint32_t sample_rate);
void ResetAudio();  // speaker

void ResetTracks();  // forgets the tracks made by id

void RegisterInstance(int32_t pp_instance, pp::Instance* instance);
void UnregisterInstance(int32_t pp_instance);

}  // namespace pp_stub

#endif  // PLATFORM_SRC_BROWSER_STATE_H_
