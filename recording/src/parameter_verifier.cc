/*
 * Checks a session's parameters before anything is built: an empty Result when they pass, else a
 * parameterError naming the first failing audio field.
 */
#include "parameter_verifier.h"

Result ParameterVerifier::IsValid(const EncodingParameters& parameters) {
  if (!parameters.has_audio()) return Result();
  // Only the first audio track is checked.
  const AudioTrackParameters& audio = parameters.audio[0];
  if (audio.channelCount != 1 && audio.channelCount != 2)
    return Result(parameterError, "Invalid audio channel count");
  const int rate = audio.outputSampleRate;
  if (rate != 8000 && rate != 11025 && rate != 22050 && rate != 44100)
    return Result(parameterError, "Invalid audio output sample rate");
  if (audio.bitDepth != 16) return Result(parameterError, "Invalid audio bit depth");
  return Result();
}
