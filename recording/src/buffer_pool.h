// Pools of large pixel buffers for track frames, so that a recording does
// not allocate a picture's worth of memory per frame. A pool starts with two
// buffers, grows (with a warning) when more are out at once, never shrinks,
// and hands buffers out first in, first out in the order they came back.
//
// Buffers return when the last holder of their BufferRef lets go, which can
// be the source's video worker, the encoder thread or the main thread (at
// tear-down), so the free list has a lock.
#ifndef RECORDING_SRC_BUFFER_POOL_H_
#define RECORDING_SRC_BUFFER_POOL_H_

#include <stddef.h>

#include <deque>
#include <mutex>

#include "module/log.h"

template <typename T>
class BufferOwner {
 public:
  virtual void Reclaim(T* buffer) = 0;

 protected:
  ~BufferOwner() = default;
};

template <typename T>
class BufferPool : public BufferOwner<T> {
 public:
  explicit BufferPool(size_t bufferSize) : bufferSize_(bufferSize), log_("BufferPool") {
    freeBuffers_.push_back(new T[bufferSize_]);
    freeBuffers_.push_back(new T[bufferSize_]);
  }
  virtual ~BufferPool() {
    // Buffers still out belong to their holders' references, which keep the
    // pool alive; none is out when the pool goes.
    for (T* buffer : freeBuffers_) delete[] buffer;
  }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of bufferSize() elements, not cleared. Wrap it in a BufferRef
  // at once.
  T* TakeBuffer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!freeBuffers_.empty()) {
        T* buffer = freeBuffers_.front();
        freeBuffers_.pop_front();
        return buffer;
      }
    }
    log_.Warn("ran out of buffers, new buffer allocated");
    return new T[bufferSize_];
  }

  void Reclaim(T* buffer) override {
    std::lock_guard<std::mutex> hold(lock_);
    freeBuffers_.push_back(buffer);
  }

  size_t bufferSize() const { return bufferSize_; }
  size_t FreeCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return freeBuffers_.size();
  }

 private:
  const size_t bufferSize_;
  std::mutex lock_;
  std::deque<T*> freeBuffers_;
  Log log_;
};

// One buffer taken from an owner, given back when this goes. Held by
// boost::shared_ptr, so the buffer returns with its last holder.
template <typename T>
class BufferRef {
 public:
  BufferRef(BufferOwner<T>* owner, T* data) : owner_(owner), data_(data) {}
  ~BufferRef() { owner_->Reclaim(data_); }
  BufferRef(const BufferRef&) = delete;
  BufferRef& operator=(const BufferRef&) = delete;

  T* data() const { return data_; }

 private:
  BufferOwner<T>* owner_;
  T* data_;
};

#endif  // RECORDING_SRC_BUFFER_POOL_H_
