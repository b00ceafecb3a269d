// The sound output's fill callback: interleaved stereo 16-bit samples.
#ifndef PPAPI_C_PPB_AUDIO_H_
#define PPAPI_C_PPB_AUDIO_H_

#include "ppapi/c/pp_stdint.h"

typedef void (*PPB_Audio_Callback)(void* sample_buffer, uint32_t buffer_size_in_bytes,
                                   void* user_data);

#endif  // PPAPI_C_PPB_AUDIO_H_
