// Defaults and limits of a recording session's parameters.
#ifndef RECORDING_ENCODING_CONSTANTS_H_
#define RECORDING_ENCODING_CONSTANTS_H_

const int kMinFps = 5;
const int kMaxFps = 60;
const int kMinKeyframeRate = 1;
const int kMaxKeyframeRate = 60;  // times the session's fps
const int kMinCompression = 2;
const int kMaxCompression = 14;
const int kDefaultFps = 30;
const int kDefaultKeyframeSeconds = 5;  // times the session's fps
const int kDefaultCompression = 2;

// Limits on what the page may send, so that no message can make the
// recorder allocate or write without bound.
const int kMaxFrameSide = 16384;              // the codec's largest picture side
const int kMaxCaptureDelayMs = 10000;         // longer delays are clamped
const int kMaxFrameTimestampJumpMs = 600000;  // ten minutes past the last frame
// The rates a browser's audio context runs at. The resampler's work and
// memory grow with the ratio of the rates: a rate of billions would keep
// the encoder thread busy for minutes at the end of a session, and a rate
// of 1 turns each 128-frame buffer into minutes of sound.
const int kMinInputSampleRate = 3000;
const int kMaxInputSampleRate = 768000;
// The most sound channels a page may hand over in one buffer.
const int kMaxSoundChannels = 8;

#endif  // RECORDING_ENCODING_CONSTANTS_H_
