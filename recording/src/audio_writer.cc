/*
 * Turns float sound into MS ADPCM blocks in one AVI stream. Input at another rate first passes
 * through a speex resampler. Samples are then clamped to 16-bit PCM in staging chunks of up to one
 * second of output and fed to the ADPCM encoder, whose callback writes each finished block under
 * the writer lock. A refused block write is latched in blockFailed and passed to the shared
 * failure record; once that record says failed, writes and Finalize do nothing. Finalize drains
 * the resampler's delay with zeros before flushing the encoder.
 */
#include "audio_writer.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "module/trace.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "sdk_util/auto_lock.h"
#include "sdk_util/scoped_ref.h"

namespace {

// Speex quality on its 0 to 10 scale.
constexpr int kResamplerQuality = 5;
// Input frames of silence worked through at a time.
constexpr int kSilenceSlice = 8192;

}  // namespace

AudioWriter::AudioWriter(int inputSampleRate, int outputSampleRate, int bitDepth, int channels,
                         AVI20::Write::MediaStreamWriter stream, sdk_util::SimpleLock* writerLock,
                         std::shared_ptr<WriteFailure> failure)
    : bitDepth(bitDepth),
      channels(channels),
      stream(stream),
      inputSampleRate(inputSampleRate),
      outputSampleRate(outputSampleRate),
      writerLock(writerLock),
      failure(std::move(failure)) {}

AudioWriter::~AudioWriter() {
  if (resampler) speex_resampler_destroy(resampler);
}

Result AudioWriter::Init() {
  // The controller has checked bitDepth (16), channels (1, 2) and the output
  // rate (one of the four ADPCM rates).
  bytesPerFrame = (bitDepth / 8) * channels;
  // The PCM staging chunk holds one second of output: 22050 Hz stereo at 16 bits gives
  // bytesPerFrame 4 and 88200 bytes.
  pcmFrames = outputSampleRate;
  pcm.assign(size_t(bytesPerFrame) * size_t(pcmFrames), 0);
  encoder.reset(
      new MSADPCM::Encoder(MSADPCM::WAVEFORMATEX_ADPCM(outputSampleRate, channels), this));
  if (inputSampleRate != outputSampleRate) {
    int error = 0;
    resampler = speex_resampler_init(channels, inputSampleRate, outputSampleRate, kResamplerQuality,
                                     &error);
    if (!resampler) {
      return Result(videoWriterError,
                    "Failed to allocate an audio resampler, error code " + std::to_string(error));
    }
    // Drops the filter's leading zeros; the input latency kept here sizes the zero tail that
    // FlushResampler feeds in at the end.
    speex_resampler_skip_zeros(resampler);
    latency = speex_resampler_get_input_latency(resampler);
    // Each channel's output buffer holds outputSampleRate floats, the capacity passed to every
    // resampler call.
    resampled.assign(channels, std::vector<float>(outputSampleRate, 0.0f));
  }
  return Result();
}

int16_t AudioWriter::ToPCM16(float sample) {
  const float scaled = sample * 32767.0f;
  // NaN compares unequal to itself and becomes 0; infinities fall to the clamps; other values
  // truncate toward zero, so 0.5 becomes 16383.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

Result AudioWriter::WriteBuffer(AudioBuffer& buffer) {
  if (failure->failed()) return Result();  // the session is over; the page has heard
  const Result r = EncodeBuffer(buffer);
  return ReportFailedBlock(r);
}

Result AudioWriter::WriteSilence(int64_t frames) {
  if (failure->failed()) return Result();  // the session is over; the page has heard
  Result r;
  if (resampler) {
    // One block of zeros stands for every channel, slice after slice.
    static const std::vector<float> zeros(kSilenceSlice, 0.0f);
    const std::vector<float*> pointers(channels, const_cast<float*>(zeros.data()));
    while (frames > 0 && r.code == 0) {
      const int n = int(std::min<int64_t>(frames, kSilenceSlice));
      const int left = ResampleAndEncode(pointers, n);
      // Frames the resampler could not take are written as silence at the output rate, so the
      // stream keeps its length; the error then ends the loop.
      if (left > 0) {
        EncodeSilenceFor(left);
        r = Result(videoWriterError, "Failed to resample audio data");
      }
      frames -= n;
    }
  }
  // Without a resampler silence is encoded as it is; after a resampler
  // failure, the rest as well.
  for (; frames > 0; frames -= kSilenceSlice)
    EncodeSilenceFor(int(std::min<int64_t>(frames, kSilenceSlice)));
  // A latched block failure is passed to the shared record and replaces any resampler error with
  // success.
  return ReportFailedBlock(r);
}

Result AudioWriter::ReportFailedBlock(const Result& r) {
  // The page hears of a refused block through the failure record, not through this return value.
  if (!blockFailed) return r;
  failure->Report();
  return Result();
}

Result AudioWriter::EncodeBuffer(AudioBuffer& buffer) {
  if (buffer.channelCount == 0)
    return Result(parameterError, "AudioWriter::WriteBuffer received no channelData");
  if (buffer.channelCount != channels) {
    return Result(parameterError,
                  "AudioWriter::WriteBuffer received data with incorrect channel count");
  }
  // Maps only when no pointers are set yet, so borrowed pointers are used as they are.
  if (buffer.channelData.empty()) buffer.MapChannelData();
  const std::vector<float*> pointers = buffer.channelData;
  const int frames = buffer.frames;
  if (frames <= 0) return Result();
  for (float* channel : pointers) {
    if (!channel) return Result(parameterError, "AudioWriter::WriteBuffer received no channelData");
  }
  if (resampler) {
    // No output yet is no failure: the resampler holds its filter's delay.
    const int left = ResampleAndEncode(pointers, frames);
    // Example: 1000 frames offered and a failure after 600 consumed gives 400 frames of silence.
    if (left > 0) {
      EncodeSilenceFor(left);
      return Result(videoWriterError, "Failed to resample audio data");
    }
    return Result();
  }
  Encode(std::vector<const float*>(pointers.begin(), pointers.end()), frames);
  return Result();
}

int AudioWriter::ResampleChannel(int channel, const float* in, uint32_t* inFrames, float* out,
                                 uint32_t* outFrames) {
  return speex_resampler_process_float(resampler, spx_uint32_t(channel), in, inFrames, out,
                                       outFrames);
}

int AudioWriter::ResampleAndEncode(const std::vector<float*>& channelPointers, int frames) {
  int consumed = 0;
  while (consumed < frames) {
    uint32_t used = 0, made = 0;
    for (int c = 0; c < channels; ++c) {
      // These are in-out values: speex sets them to the input frames it used and the output frames
      // it made.
      uint32_t in = uint32_t(frames - consumed);
      uint32_t out = uint32_t(outputSampleRate);
      if (ResampleChannel(c, channelPointers[c] + consumed, &in, resampled[c].data(), &out) !=
          RESAMPLER_ERR_SUCCESS) {
        return frames - consumed;
      }
      // A mismatch is only traced; the minimums below keep the channels in step.
      if (c > 0 && (out != made || in != used)) {
        TraceLine("WARNING: Resampler output differed between channels.");
      }
      // Every channel keeps to the shortest, so the channels stay aligned.
      made = c == 0 ? out : std::min(made, out);
      used = c == 0 ? in : std::min(used, in);
    }
    if (made > 0) {
      std::vector<const float*> out;
      for (const std::vector<float>& channel : resampled) out.push_back(channel.data());
      Encode(out, int(made));
    }
    // Neither input taken nor output made: the resampler is stuck, which
    // fails the rest as an error would.
    if (used == 0 && made == 0) return frames - consumed;
    // Input is consumed in as many passes as the one-second output capacity needs; each pass
    // starts where the last one stopped.
    consumed += int(used);
  }
  return 0;
}

void AudioWriter::Encode(const std::vector<const float*>& channelPointers, int frames) {
  // Example: 48000 frames with pcmFrames 22050 encode as 22050, 22050 and 3900.
  for (int start = 0; start < frames; start += pcmFrames) {
    const int n = std::min(pcmFrames, frames - start);
    int16_t* samples = reinterpret_cast<int16_t*>(pcm.data());
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c)
        samples[i * channels + c] = ToPCM16(channelPointers[c][start + i]);
    }
    encoder->Encode(pcm.data(), n * bytesPerFrame);
  }
}

void AudioWriter::EncodeSilenceFor(int inputFrames) {
  // frames x output rate / input rate, exactly: the remainder of the
  // division waits for the next silence.
  silenceRemainder += int64_t(inputFrames) * outputSampleRate;
  // Example, 48000 Hz to 44100 Hz: 100 frames gives 4410000 / 48000 = 91, remainder 42000; the
  // next 100 give 92, remainder 36000. With equal rates the frame count passes through unchanged.
  int64_t frames = silenceRemainder / inputSampleRate;
  silenceRemainder %= inputSampleRate;
  // Clears the whole staging buffer, since Encode leaves converted samples in it.
  std::fill(pcm.begin(), pcm.end(), 0);
  while (frames > 0) {
    const int n = int(std::min<int64_t>(frames, pcmFrames));
    encoder->Encode(pcm.data(), n * bytesPerFrame);
    frames -= n;
  }
}

void AudioWriter::OnMSADPCMBlockEncoded(const uint8_t* block, int size) {
  // The same lock that DetachStream takes, so a block is never written while the stream is being
  // replaced.
  sdk_util::AutoLock hold(writerLock);
  if (blockFailed || failure->failed()) return;
  // After one refused block, later blocks are dropped until ReportFailedBlock passes the failure
  // on.
  if (!stream.WriteFrame(block, static_cast<unsigned int>(size), true)) blockFailed = true;
}

Result AudioWriter::FlushResampler() {
  std::vector<pp::VarArrayBuffer> silence;
  for (int c = 0; c < channels; ++c) {
    // Latency frames of zeros per channel, four bytes each; a failed map or a short buffer gives
    // an error without encoding anything.
    pp::VarArrayBuffer buffer(static_cast<uint32_t>(latency) * 4);
    void* bytes = buffer.Map();
    if (!bytes || buffer.ByteLength() != static_cast<uint32_t>(latency) * 4)
      return Result(videoWriterError, "Failed to allocate buffer for resampler flush.");
    std::fill_n(static_cast<uint8_t*>(bytes), buffer.ByteLength(), 0);
    silence.push_back(buffer);
  }
  // Goes through EncodeBuffer, not WriteBuffer, so a block failure here is left to the
  // ReportFailedBlock call in Finalize.
  sdk_util::ScopedRef<VarArrayAudioBuffer> tail(new VarArrayAudioBuffer(silence));
  return EncodeBuffer(*tail);
}

Result AudioWriter::Finalize() {
  if (failure->failed()) return Result();
  if (resampler) FlushResampler();  // its outcome does not stop the flush
  // Called after the resampler tail, so the drained samples reach the encoder before its flush.
  encoder->Flush();
  return ReportFailedBlock(Result());
}

void AudioWriter::DetachStream() {
  sdk_util::AutoLock hold(writerLock);
  // Replaced under the writer lock, so no block write is in progress while the stream is swapped.
  stream = AVI20::Write::MediaStreamWriter();
}
