/*
 * Makes the platform objects the recorder needs through one shared factory, created on first use
 * and handing each object back in a boost::shared_ptr; every maker is virtual, so a subclass can
 * replace it.
 */
#include "pepper_factory.h"

#include "module/base_instance.h"

std::mutex PepperFactory::s_lock_;
boost::shared_ptr<PepperFactory> PepperFactory::s_instance_;

boost::shared_ptr<PepperFactory> PepperFactory::instance() {
  std::lock_guard<std::mutex> hold(s_lock_);
  // The check runs under the lock, so concurrent first calls still create a single instance.
  if (!s_instance_) s_instance_.reset(new PepperFactory());
  return s_instance_;
}

boost::shared_ptr<pp::SimpleThread> PepperFactory::CreateSimpleThread() {
  return boost::shared_ptr<pp::SimpleThread>(
      new pp::SimpleThread(pp::InstanceHandle(BaseInstance::s_instance_)));
}

boost::shared_ptr<pp::MediaStreamVideoTrack> PepperFactory::CreateMediaStreamVideoTrack(
    const pp::Resource& resource) {
  return boost::shared_ptr<pp::MediaStreamVideoTrack>(new pp::MediaStreamVideoTrack(resource));
}

boost::shared_ptr<pp::MediaStreamAudioTrack> PepperFactory::CreateMediaStreamAudioTrack(
    const pp::Resource& resource) {
  return boost::shared_ptr<pp::MediaStreamAudioTrack>(new pp::MediaStreamAudioTrack(resource));
}
