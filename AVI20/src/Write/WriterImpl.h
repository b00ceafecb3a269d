#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "AVI20/Write/Writer.h"
#include "MediaStreamWriterImpl.h"
#include "RiffStream.h"

namespace AVI20 {
namespace Write {

class WriterImpl : public IMediaStreamWriterParent {
 public:
  explicit WriterImpl(Stream& stream) : _Stream(stream), _Riff(stream) {}
  virtual ~WriterImpl() = default;

  MediaStreamWriterImpl* AddVideo(const BITMAPINFOHEADER& bih, int frameRate);
  MediaStreamWriterImpl* AddAudio(const WaveFormatEx& wfx);
  void SetSegmentLimit(std::uint64_t bytes) { _SegmentLimit = bytes; }

  void SetHandOverInterval(double (*clock)(), double seconds);
  bool HandOverIfDue();
  bool HandOver() override;

  void Start();
  Status Finalize();
  void OnBeforeFrameWrite(int streamIndex, unsigned int frameSize) override;
  void OnAfterFrameWrite() override { HandOverIfDue(); }
  const std::vector<StreamContents>& Contents() const { return _Contents; }

  // A failure stays reported after Finalize cleared it to complete the file.
  bool IsGood() const { return _Stream.IsGood() && _Status != Status::StreamFailed; }
  int NumMediaStreams() const { return int(_MediaStreams.size()); }
  int NumRIFFs() const { return int(_RiffStarts.size()); }

 private:
  void HandOverIfDueAt(double now);
  // Hands the pending bytes on and restarts the interval at `now`.
  void HandOverAt(double now);
  void StartNewSegment();
  // The first segment's zeroed 'idx1' placeholder, 16 bytes per chunk.
  void WriteIdx1();

  Stream& _Stream;
  // Holds the open RIFF and its 'movi' list.
  RiffStream _Riff;
  std::vector<std::unique_ptr<MediaStreamWriterImpl>> _MediaStreams;
  bool _Started = false;
  bool _Finalized = false;
  Status _Status = Status::Ok;
  std::vector<std::uint64_t> _RiffStarts{0};
  std::uint64_t _DataStart = 0;  // where the first chunk goes
  std::uint64_t _SegmentLimit = Writer::kDefaultSegmentLimit;
  std::vector<StreamContents> _Contents;

  // Hand-over of pending bytes: off without a clock.
  double (*_Clock)() = nullptr;
  double _HandOverInterval = 0.0;
  double _LastHandOver = 0.0;  // on _Clock
  std::uint64_t _HandOversSeen = 0;
};

}  // namespace Write
}  // namespace AVI20
