// What pp::MediaStreamVideoTrack and pp::MediaStreamAudioTrack share: a
// handle on a capture track of one kind. pp_stub/tracks.h tells how tracks
// behave.
#ifndef PP_STUB_MEDIA_STREAM_TRACK_BASE_H_
#define PP_STUB_MEDIA_STREAM_TRACK_BASE_H_

#include <stdint.h>

#include <functional>
#include <string>

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"

namespace pp_stub {

class MediaStreamTrackBase : public pp::Resource {
 public:
  // Takes an attribute list of (name, value) pairs closed by 0. PP_OK for
  // the blocking form (off the main thread), PP_OK_COMPLETIONPENDING with
  // the result through the callback later, or an error at once:
  // PP_ERROR_BADARGUMENT for an unknown attribute or a value out of range,
  // PP_ERROR_FAILED once the track has ended.
  int32_t Configure(const int32_t attributes[], const pp::CompletionCallback& callback);
  std::string GetId() const;
  // True for an ended track, and for a null one.
  bool HasEnded() const;
  // Ends the track; a waiting request completes with PP_ERROR_ABORTED.
  void Close();

 protected:
  MediaStreamTrackBase() = default;
  // A null handle when the resource is not a track of that kind.
  MediaStreamTrackBase(const pp::Resource& resource, bool video);
  static bool IsTrackOfKind(const pp::Resource& resource, bool video);

  int32_t GetAttribute(int32_t attribute, int32_t* value);
  // Asks for the next frame or buffer; `output` receives it (null when the
  // request fails) just before the callback runs.
  int32_t Request(std::function<void(const pp::Resource&)> output,
                  const pp::CompletionCallback& callback);
  int32_t Recycle(const pp::Resource& item);
};

}  // namespace pp_stub

#endif  // PP_STUB_MEDIA_STREAM_TRACK_BASE_H_
