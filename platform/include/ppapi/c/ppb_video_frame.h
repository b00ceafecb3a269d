// Picture formats of frames delivered by media stream video tracks.
#ifndef PPAPI_C_PPB_VIDEO_FRAME_H_
#define PPAPI_C_PPB_VIDEO_FRAME_H_

typedef enum {
  PP_VIDEOFRAME_FORMAT_UNKNOWN = 0,
  PP_VIDEOFRAME_FORMAT_YV12 = 1,  // Y plane, then V, then U (4:2:0)
  PP_VIDEOFRAME_FORMAT_I420 = 2,  // Y plane, then U, then V (4:2:0)
  PP_VIDEOFRAME_FORMAT_BGRA = 3,
  PP_VIDEOFRAME_FORMAT_LAST = PP_VIDEOFRAME_FORMAT_BGRA
} PP_VideoFrame_Format;

#endif  // PPAPI_C_PPB_VIDEO_FRAME_H_
