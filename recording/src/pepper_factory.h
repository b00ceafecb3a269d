// The one place where the recorder makes platform objects: the worker
// threads of the track-fed source and the track objects of the media stream
// manager.
#ifndef RECORDING_SRC_PEPPER_FACTORY_H_
#define RECORDING_SRC_PEPPER_FACTORY_H_

#include <mutex>

#include <boost/shared_ptr.hpp>

#include "ppapi/cpp/media_stream_audio_track.h"
#include "ppapi/cpp/media_stream_video_track.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/utility/threading/simple_thread.h"

class PepperFactory {
 public:
  virtual ~PepperFactory() = default;

  static boost::shared_ptr<PepperFactory> instance();

  // A thread over the current instance, not started.
  virtual boost::shared_ptr<pp::SimpleThread> CreateSimpleThread();
  virtual boost::shared_ptr<pp::MediaStreamVideoTrack> CreateMediaStreamVideoTrack(
      const pp::Resource& resource);
  virtual boost::shared_ptr<pp::MediaStreamAudioTrack> CreateMediaStreamAudioTrack(
      const pp::Resource& resource);

 private:
  static std::mutex s_lock_;
  static boost::shared_ptr<PepperFactory> s_instance_;
};

#endif  // RECORDING_SRC_PEPPER_FACTORY_H_
