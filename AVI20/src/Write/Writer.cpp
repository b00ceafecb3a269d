#include "AVI20/Write/Writer.h"

#include "AVI20/Types.h"
#include "Check.h"
#include "FillOutAVIIndex.h"
#include "WriterImpl.h"

namespace AVI20 {
namespace Write {

namespace {
constexpr int kListHeaderSize = 12;
// The 'dmlh' payload: total frames and 244 reserved bytes.
constexpr unsigned kDmlhSize = 248;
}  // namespace

const char* StatusText(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::NotStarted: return "file never started";
    case Status::StreamFailed: return "stream failed";
    case Status::IndexFull: return "index full";
    case Status::BadLayout: return "not in capture layout";
  }
  return "unknown";
}

MediaStreamWriterImpl* WriterImpl::AddVideo(const BITMAPINFOHEADER& bih, int frameRate) {
  AVI20_CHECK(!_Started);
  AVI20_CHECK(NumMediaStreams() < kMaxStreams);
  _MediaStreams.push_back(
      std::make_unique<MediaStreamWriterImpl>(_Stream, *this, NumMediaStreams(), bih, frameRate));
  return _MediaStreams.back().get();
}

MediaStreamWriterImpl* WriterImpl::AddAudio(const WaveFormatEx& wfx) {
  AVI20_CHECK(!_Started);
  AVI20_CHECK(NumMediaStreams() < kMaxStreams);
  _MediaStreams.push_back(
      std::make_unique<MediaStreamWriterImpl>(_Stream, *this, NumMediaStreams(), wfx));
  return _MediaStreams.back().get();
}

void WriterImpl::SetHandOverInterval(double (*clock)(), double seconds) {
  _Clock = clock;
  _HandOverInterval = seconds;
  if (!clock) return;
  _LastHandOver = clock();
  _HandOversSeen = _Stream.HandOvers();
}

bool WriterImpl::HandOverIfDue() {
  if (_Clock && _Stream.IsGood()) HandOverIfDueAt(_Clock());
  return IsGood();
}

bool WriterImpl::HandOver() {
  // Without a clock no interval runs, so the time is not needed.
  if (_Stream.IsGood()) HandOverAt(_Clock ? _Clock() : 0.0);
  return IsGood();
}

void WriterImpl::HandOverAt(double now) {
  _Stream.Flush();  // a failure shows in IsGood
  _HandOversSeen = _Stream.HandOvers();
  _LastHandOver = now;
}

void WriterImpl::HandOverIfDueAt(double now) {
  // Bytes that went on since the last look (a full block, a seek) went on
  // during the write just made, so "now" stands for their time.
  if (_Stream.HandOvers() != _HandOversSeen) {
    _HandOversSeen = _Stream.HandOvers();
    _LastHandOver = now;
    return;
  }
  if (!_Stream.HasPending() || now - _LastHandOver < _HandOverInterval) return;
  HandOverAt(now);
}

void WriterImpl::Start() {
  AVI20_CHECK(!_Started);
  _Started = true;
  _Finalized = false;
  _Riff.Push(FCC("AVI "));
  _Riff.Push(FCC("hdrl"));

  AVIMAINHEADER avih{};
  avih.dwPaddingGranularity = 1;
  avih.dwFlags = kAVIF_HASINDEX | kAVIF_ISINTERLEAVED | kAVIF_WASCAPTUREFILE;
  _Riff.PushFixedSize(FCC("avih"), sizeof avih);
  _Stream.WriteRecord(avih);
  _Riff.PopFixedSize();

  for (auto& stream : _MediaStreams) stream->WriteSTRL();

  _Riff.Push(FCC("odml"));
  _Riff.Push(FCC("dmlh"));
  _Riff.WriteZeros(kDmlhSize);
  _Riff.Pop();
  _Riff.Pop();
  _Riff.Pop();  // 'hdrl'

  // The 'movi' list header ends on a 512-byte boundary.
  _Riff.PadTo(kChunkAlign, kListHeaderSize);
  _Riff.Push(FCC("movi"));
  for (auto& stream : _MediaStreams) stream->WriteNewStdIndex();
  AVI20_CHECK(_Riff.Depth() == 2);
  _DataStart = _Stream.Position();
  HandOverIfDue();
}

void WriterImpl::OnBeforeFrameWrite(int, unsigned int frameSize) {
  if (!_Started) Start();
  const bool first = NumRIFFs() == 1;
  // The first segment must still fit its 'idx1', 16 bytes per chunk.
  std::uint64_t reserve = 0;
  if (first)
    for (auto& stream : _MediaStreams)
      reserve += 16 * std::uint64_t(stream->NumEntriesInFirstRIFF());
  const std::uint64_t measure = (_Stream.Position() - _RiffStarts.back()) + frameSize + reserve;
  if (measure > _SegmentLimit) StartNewSegment();
}

void WriterImpl::StartNewSegment() {
  _Riff.Pop();  // 'movi'
  if (NumRIFFs() == 1) {
    WriteIdx1();
    for (auto& stream : _MediaStreams) stream->OnLeftFirstRIFF();
  }
  _Riff.Pop();  // the RIFF
  _RiffStarts.push_back(_Stream.Position());
  _Riff.Push(FCC("AVIX"));
  _Riff.Push(FCC("movi"));
  for (auto& stream : _MediaStreams) stream->WriteNewStdIndex();
}

void WriterImpl::WriteIdx1() {
  AVI20_CHECK(NumRIFFs() == 1);
  std::uint64_t entries = 0;
  for (auto& stream : _MediaStreams) entries += std::uint64_t(stream->NumEntriesInFirstRIFF());
  _Riff.WriteZeros(FCC("idx1"), 16 * entries);
}

Status WriterImpl::Finalize() {
  if (!_Started) return Status::NotStarted;
  if (_Finalized) return _Status;
  _Finalized = true;
  // After a failure nothing is appended that would no longer fit.
  if (NumRIFFs() == 1 && _Stream.IsGood()) WriteIdx1();
  if (_Stream.Flush()) {
    _Status = FillOutAVIIndex(_Stream, &_Contents);
    return _Status;
  }
  // The store failed (full): the chunks that reached the file whole are
  // indexed in the space reserved for them, and the failure still reported.
  _Status = Status::StreamFailed;
  if (!_Stream.ClearFailure()) return _Status;
  if (_Stream.Position() < _DataStart) {
    // The store refused part of the head: no chunk reached the file.
    _Contents.assign(_MediaStreams.size(), StreamContents{});
  } else {
    FillOutAVIIndex(_Stream, &_Contents);
  }
  return _Status;
}

// Handles.

bool MediaStreamWriter::WriteFrame(const void* data, unsigned int size, bool keyframe) {
  return _Impl && _Impl->WriteFrame(data, size, keyframe);
}

bool MediaStreamWriter::HandOver() { return _Impl && _Impl->HandOver(); }

Writer::Writer(Stream& stream) : _Impl(std::make_unique<WriterImpl>(stream)) {}

// Pending data is dropped: a writer released mid-recording leaves the file
// as it stands.
Writer::~Writer() = default;

MediaStreamWriter Writer::AddMediaStream(int width, int height, int bitCount,
                                         unsigned int compression, unsigned int sizeImage,
                                         int frameRate) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = WORD(bitCount);
  bih.biCompression = compression;
  bih.biSizeImage = sizeImage;
  return AddMediaStream(bih, frameRate);
}

MediaStreamWriter Writer::AddMediaStream(const BITMAPINFOHEADER& bih, int frameRate) {
  return MediaStreamWriter(_Impl->AddVideo(bih, frameRate));
}

MediaStreamWriter Writer::AddMediaStream(const WaveFormatEx& wfx) {
  return MediaStreamWriter(_Impl->AddAudio(wfx));
}

void Writer::SetSegmentLimit(std::uint64_t bytes) { _Impl->SetSegmentLimit(bytes); }
void Writer::SetHandOverInterval(double (*clock)(), double seconds) {
  _Impl->SetHandOverInterval(clock, seconds);
}
bool Writer::HandOverIfDue() { return _Impl->HandOverIfDue(); }
bool Writer::HandOver() { return _Impl->HandOver(); }
std::vector<StreamContents> Writer::Contents() const { return _Impl->Contents(); }
void Writer::Start() { _Impl->Start(); }
Status Writer::Finalize() { return _Impl->Finalize(); }
bool Writer::IsGood() const { return _Impl->IsGood(); }
int Writer::NumMediaStreams() const { return _Impl->NumMediaStreams(); }
int Writer::NumRIFFs() const { return _Impl->NumRIFFs(); }

}  // namespace Write
}  // namespace AVI20
