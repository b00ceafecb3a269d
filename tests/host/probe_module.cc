// A module for testing the host program itself. It answers what the host
// must carry both ways, which the real module reaches only through its
// commands: array buffers, views and flushes, capture tracks on a worker
// thread, a sound output and array-buffer allocation. Every reply is
// {"event": name, "data": {...}}.
//
// Actions: "echo" (any data, sent back as it came); "allocate" {"bytes",
// "count"}; "sound" {"frames"} and "soundStop"; "configure" {"track",
// "attributes": [name, value, ...]}; "pull" {"track", "count", "keep"}
// (one request at a time, "pullStarted" once the first is made, "pulled"
// for each completion, "pullComplete" at the end);
// "recycleKept" and "dropKept" (give kept frames and buffers back, or drop
// them without recycling). A view change paints a test card (blue = x,
// green = y, red = x + y, each mod 256) and reports "flushed".
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/audio.h"
#include "ppapi/cpp/audio_config.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/simple_thread.h"

namespace {

class ProbeInstance : public pp::Instance {
 public:
  explicit ProbeInstance(PP_Instance instance)
      : pp::Instance(instance), worker_(this), factory_(this) {
    worker_.Start();
  }

  ~ProbeInstance() override {
    if (!audio_.is_null()) audio_.StopPlayback();
    factory_.CancelAll();
    worker_.Join();
  }

  void HandleMessage(const pp::Var& message) override {
    pp::VarDictionary request(message);
    const std::string action = request.Get("action").AsString();
    const pp::VarDictionary data(request.Get("data"));
    if (action == "echo") {
      Reply("echo", request.Get("data"));
    } else if (action == "allocate") {
      pp::VarArray lengths;
      for (int32_t i = 0; i < data.Get("count").AsInt(); ++i) {
        lengths.Set(uint32_t(i),
                    int32_t(pp::VarArrayBuffer(uint32_t(data.Get("bytes").AsInt())).ByteLength()));
      }
      pp::VarDictionary reply;
      reply.Set("lengths", lengths);
      Reply("allocated", reply);
    } else if (action == "sound") {
      const uint32_t frames = pp::AudioConfig::RecommendSampleFrameCount(
          this, PP_AUDIOSAMPLERATE_44100, uint32_t(data.Get("frames").AsInt()));
      audio_ = pp::Audio(this, pp::AudioConfig(this, PP_AUDIOSAMPLERATE_44100, frames),
                         &ProbeInstance::FillSound, this);
      pp::VarDictionary reply;
      reply.Set("frames", int32_t(frames));
      reply.Set("started", audio_.StartPlayback());
      Reply("soundStarted", reply);
    } else if (action == "soundStop") {
      audio_.StopPlayback();
      Reply("soundStopped", pp::VarDictionary());
    } else {
      // The track actions run on the worker thread, whose loop completes
      // their requests.
      worker_.message_loop().PostWork(factory_.NewCallback(&ProbeInstance::OnWorker, action, data));
    }
  }

  void DidChangeView(const pp::View& view) override {
    const pp::Size size = view.GetRect().size();
    graphics_ = pp::Graphics2D(this, size, false);
    if (!BindGraphics(graphics_)) return;
    pp::ImageData card(this, PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, false);
    for (int y = 0; y < size.height(); ++y) {
      uint8_t* row = static_cast<uint8_t*>(card.data()) + y * card.stride();
      for (int x = 0; x < size.width(); ++x) {
        row[4 * x] = uint8_t(x);
        row[4 * x + 1] = uint8_t(y);
        row[4 * x + 2] = uint8_t(x + y);
        row[4 * x + 3] = 255;
      }
    }
    graphics_.PaintImageData(card, pp::Point(0, 0));
    graphics_.Flush(factory_.NewCallback(&ProbeInstance::OnFlushed, size));
  }

 private:
  // Sample k of every buffer holds the buffer's number, from 1.
  static void FillSound(void* buffer, uint32_t size, void* user_data) {
    auto* self = static_cast<ProbeInstance*>(user_data);
    const int16_t value = ++self->buffers_played_;
    for (uint32_t i = 0; i < size / 2; ++i) static_cast<int16_t*>(buffer)[i] = value;
  }

  void Reply(const std::string& event, const pp::Var& data) {
    pp::VarDictionary reply;
    reply.Set("event", event);
    reply.Set("data", data);
    PostMessage(reply);
  }

  void OnFlushed(int32_t result, const pp::Size& size) {
    pp::VarDictionary reply;
    reply.Set("result", result);
    reply.Set("width", size.width());
    reply.Set("height", size.height());
    Reply("flushed", reply);
  }

  // On the worker thread from here on.

  void OnWorker(int32_t, const std::string& action, const pp::VarDictionary& data) {
    const pp::Resource track = data.Get("track").AsResource();
    if (action == "configure") {
      pp::VarArray list(data.Get("attributes"));
      std::vector<int32_t> attributes;
      for (uint32_t i = 0; i < list.GetLength(); ++i) attributes.push_back(list.Get(i).AsInt());
      attributes.push_back(0);
      const pp::CompletionCallback done = factory_.NewCallback(&ProbeInstance::OnConfigured);
      const int32_t returned =
          pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(track)
              ? pp::MediaStreamVideoTrack(track).Configure(attributes.data(), done)
              : pp::MediaStreamAudioTrack(track).Configure(attributes.data(), done);
      pp::VarDictionary reply;
      reply.Set("returned", returned);
      Reply("configureReturned", reply);
    } else if (action == "pull") {
      pull_ = Pull{track, data.Get("count").AsInt(), 0, data.Get("keep").AsBool()};
      RequestNext();
      Reply("pullStarted", pp::VarDictionary());
    } else if (action == "recycleKept" || action == "dropKept") {
      const bool recycle = action == "recycleKept";
      pp::VarDictionary reply;
      reply.Set("count", int32_t(kept_.size()));
      for (const auto& kept : kept_) {
        if (recycle) GiveBack(kept.first, kept.second);
      }
      kept_.clear();
      Reply(recycle ? "recycledKept" : "droppedKept", reply);
    }
  }

  static void GiveBack(const pp::Resource& track, const pp::Resource& item) {
    if (pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(track)) {
      pp::MediaStreamVideoTrack(track).RecycleFrame(pp::VideoFrame(item));
    } else {
      pp::MediaStreamAudioTrack(track).RecycleBuffer(pp::AudioBuffer(item));
    }
  }

  void OnConfigured(int32_t result) {
    pp::VarDictionary reply;
    reply.Set("result", result);
    Reply("configured", reply);
  }

  void RequestNext() {
    int32_t returned;
    if (pp::MediaStreamVideoTrack::IsMediaStreamVideoTrack(pull_.track)) {
      returned = pp::MediaStreamVideoTrack(pull_.track)
                     .GetFrame(factory_.NewCallbackWithOutput(&ProbeInstance::OnFrame));
    } else {
      returned = pp::MediaStreamAudioTrack(pull_.track)
                     .GetBuffer(factory_.NewCallbackWithOutput(&ProbeInstance::OnBuffer));
    }
    if (returned != PP_OK_COMPLETIONPENDING) FinishPull(returned);
  }

  void FinishPull(int32_t error) {
    pp::VarDictionary reply;
    reply.Set("pulled", pull_.done);
    if (error != PP_OK) reply.Set("error", error);
    pull_ = Pull();
    Reply("pullComplete", reply);
  }

  void OnFrame(int32_t result, pp::VideoFrame frame) {
    pp::VarDictionary reply;
    reply.Set("result", result);
    pp::Size size;
    if (frame.GetSize(&size)) {
      reply.Set("format", int32_t(frame.GetFormat()));
      reply.Set("width", size.width());
      reply.Set("height", size.height());
      reply.Set("timestamp", frame.GetTimestamp());
      reply.Set("bytes", int32_t(frame.GetDataBufferSize()));
      if (frame.GetDataBufferSize()) {
        reply.Set("first", int32_t(static_cast<uint8_t*>(frame.GetDataBuffer())[0]));
      }
    }
    Delivered(result, reply, frame);
  }

  void OnBuffer(int32_t result, pp::AudioBuffer buffer) {
    pp::VarDictionary reply;
    reply.Set("result", result);
    if (!buffer.is_null()) {
      reply.Set("sampleRate", int32_t(buffer.GetSampleRate()));
      reply.Set("channels", int32_t(buffer.GetNumberOfChannels()));
      reply.Set("samples", int32_t(buffer.GetNumberOfSamples()));
      reply.Set("timestamp", buffer.GetTimestamp());
      if (buffer.GetNumberOfSamples()) {
        reply.Set("first", int32_t(static_cast<int16_t*>(buffer.GetDataBuffer())[0]));
      }
    }
    Delivered(result, reply, buffer);
  }

  // Reports a completion, keeps or gives back what it delivered, and asks
  // for the next.
  void Delivered(int32_t result, const pp::VarDictionary& reply, const pp::Resource& item) {
    Reply("pulled", reply);
    if (!item.is_null()) {
      if (pull_.keep) {
        kept_.emplace_back(pull_.track, item);
      } else {
        GiveBack(pull_.track, item);
      }
    }
    ++pull_.done;
    if (result != PP_OK) return FinishPull(result);
    if (pull_.done >= pull_.count) return FinishPull(PP_OK);
    RequestNext();
  }

  struct Pull {
    pp::Resource track;
    int32_t count = 0;
    int32_t done = 0;
    bool keep = false;
  };

  pp::SimpleThread worker_;
  pp::CompletionCallbackFactory<ProbeInstance, pp::ThreadSafeThreadTraits> factory_;
  pp::Graphics2D graphics_;
  pp::Audio audio_;
  int16_t buffers_played_ = 0;  // the sound thread's
  // The worker thread's.
  Pull pull_;
  std::vector<std::pair<pp::Resource, pp::Resource>> kept_;  // track, frame or buffer
};

class ProbeModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override {
    return new ProbeInstance(instance);
  }
};

}  // namespace

namespace pp {

Module* CreateModule() { return new ProbeModule(); }

}  // namespace pp
