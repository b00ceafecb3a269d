// The parameters of one recording session, as "beginWrite" gives them after
// its defaults and clamps. A section list is empty when the session has no
// such section; only element 0 is read.
#ifndef RECORDING_ENCODING_PARAMETERS_H_
#define RECORDING_ENCODING_PARAMETERS_H_

#include <string>
#include <vector>

#include "ppapi/cpp/var.h"

struct VideoTrackParameters {
  int width = 0;
  int height = 0;
  int keyframeRate = 0;  // frames between forced keyframes
  int fps = 0;
  int compressionSetting = 0;  // the codec's quantisation level
  pp::Var mediaStreamTrack;    // undefined without a capture track
  std::string mediaStreamId;   // empty without a capture track
};

struct AudioTrackParameters {
  int bitDepth = 0;
  int channelCount = 0;
  int inputSampleRate = 0;   // Hz of the sound as delivered
  int outputSampleRate = 0;  // Hz written to the file
  pp::Var mediaStreamTrack;
  std::string mediaStreamId;
};

struct EncodingParameters {
  std::string fileName;
  int fileType = 0;      // 0, "avi", the only type
  int captureDelay = 0;  // milliseconds before a track-fed session starts capturing
  std::vector<AudioTrackParameters> audio;
  std::vector<VideoTrackParameters> video;

  bool has_video() const { return !video.empty(); }
  bool has_audio() const { return !audio.empty(); }
};

#endif  // RECORDING_ENCODING_PARAMETERS_H_
