// The encoding source of a session whose sections name capture tracks. It
// sets the tracks up through a media stream manager and pulls frames and
// sound buffers one request at a time on the encoder thread:
// - pictures are queued and written on the source's video worker, each
//   scaled to the recording's size first when it differs;
// - sound is collected in a 16384-frame accumulator, gaps between buffers
//   filled with silence, and handed to the audio writer on the encoder
//   thread whenever the next buffer would not fit; the first hand-over is
//   faded in and the last, made on the audio worker at the end, faded out.
// A track that fails or ends is reported once and asked no more.
#ifndef RECORDING_SRC_MEDIA_STREAMS_ENCODING_SOURCE_H_
#define RECORDING_SRC_MEDIA_STREAMS_ENCODING_SOURCE_H_

#include <stdint.h>

#include <memory>

#include <boost/shared_ptr.hpp>

#include "accumulating_audio_buffer.h"
#include "audio_buffer.h"
#include "encoding_source_interfaces.h"
#include "media_stream_manager.h"
#include "media_stream_video_frame.h"
#include "module/thread_check.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "sdk_util/scoped_ref.h"
#include "sdk_util/simple_lock.h"
#include "worker_queue.h"
#include "writer_interfaces.h"

class MediaStreamsEncodingSource : public EncodingSourceInterface {
 public:
  static constexpr int kAccumulatorFrames = 16384;
  static constexpr int kFadeFrames = 256;
  // A gap between sound buffers longer than this is a new start of the
  // track's time line, not a stretch of silence.
  static constexpr int kMaxSilenceSeconds = 10;

  // Its manager lists its track requests in `requests`.
  static boost::shared_ptr<MediaStreamsEncodingSource> Create(
      const std::shared_ptr<MediaStreamManager::Registry>& requests,
      const boost::shared_ptr<VideoWriterInterface>& videoWriter,
      const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  MediaStreamsEncodingSource(const std::shared_ptr<MediaStreamManager::Registry>& requests,
                             const boost::shared_ptr<VideoWriterInterface>& videoWriter,
                             const boost::shared_ptr<AudioWriterInterface>& audioWriter);
  ~MediaStreamsEncodingSource() override;

  Result Start(const EncodingParameters& parameters) override;
  Result End() override;

 private:
  // The sound left when the recording ends, handed over on the audio worker.
  struct FinalSound {
    boost::shared_ptr<AccumulatingAudioBuffer> accumulator;
    bool fadeIn = false;  // nothing was handed over before
  };

  Result InitializeMediaStreams(const EncodingParameters& parameters);
  Result StartCapture();
  // Track callbacks, on the encoder thread.
  void OnGetFrame(int32_t result, sdk_util::ScopedRef<MediaStreamVideoFrame> frame);
  void OnGetAudioBuffer(int32_t result, sdk_util::ScopedRef<MediaStreamAudioBufferRef> reference);
  // With audioLock held; the first failure of the hand-overs is returned.
  Result AddSound(const pp::AudioBuffer& buffer);
  Result FlushAccumulatedAudioBuffer();
  // Fades and writes the accumulated frames, then empties the accumulator.
  Result HandOver(AccumulatingAudioBuffer& accumulator, bool fadeIn, bool fadeOut);
  // Workers.
  void DoAddVideoFrame();
  void DoFlushAccumulatedAudioBuffer();

  pp::CompletionCallbackFactory<MediaStreamsEncodingSource, pp::ThreadSafeThreadTraits> factory;
  const std::shared_ptr<MediaStreamManager::Registry> requests;
  boost::shared_ptr<VideoWriterInterface> videoWriter;
  boost::shared_ptr<AudioWriterInterface> audioWriter;

  sdk_util::SimpleLock videoQueueLock;
  // Guarded by videoQueueLock:
  bool videoCapturing = true;

  sdk_util::SimpleLock audioLock;
  // Guarded by audioLock:
  boost::shared_ptr<AccumulatingAudioBuffer> audioAccumulator;
  int64_t nextSamplePos = -1;
  bool audioCapturing = true;
  bool fadedIn = false;

  // Start, End and the track callbacks run here.
  ThreadCheck encoderThread;
  // Set by Start and released by End, both on the encoder thread.
  boost::shared_ptr<MediaStreamManager> manager;
  bool ended = false;
  int outputWidth = -1;
  int outputHeight = -1;
  MediaStreamVideoFrame::Pool rgbaPool;
  MediaStreamVideoFrame::Pool yuvPool;

  // Last, so they stop before what their work uses goes.
  WorkerQueue<sdk_util::ScopedRef<MediaStreamVideoFrame>> videoQueue;
  WorkerQueue<FinalSound> audioQueue;
};

#endif  // RECORDING_SRC_MEDIA_STREAMS_ENCODING_SOURCE_H_
