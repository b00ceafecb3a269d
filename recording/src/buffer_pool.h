// Pools of large pixel buffers for track frames, so that a recording does
// not allocate a picture's worth of memory per frame. A pool starts with two
// buffers, grows (with a warning) when more are out at once, never shrinks,
// and hands buffers out first in, first out in the order they came back.
//
// Buffers return when the last holder of their BufferRef lets go, which can
// be the source's video worker, the encoder thread or the main thread (at
// tear-down), so the free list has a lock.
//
// Who keeps the pool alive: a BufferRef made by Take() holds the pool, so a
// frame may outlive the source and the manager that made the pool. A
// BufferRef made over a bare owner pointer relies on its owner outliving it
// (both in one scope); the pool counts the buffers out and checks, when it
// goes, that none is (an error on its logger otherwise).
#ifndef RECORDING_SRC_BUFFER_POOL_H_
#define RECORDING_SRC_BUFFER_POOL_H_

#include <stddef.h>

#include <deque>
#include <mutex>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "module/log.h"

template <typename T>
class BufferRef;

template <typename T>
class BufferOwner {
 public:
  virtual void Reclaim(T* buffer) = 0;

 protected:
  ~BufferOwner() = default;
};

template <typename T>
class BufferPool : public BufferOwner<T>, public boost::enable_shared_from_this<BufferPool<T>> {
 public:
  explicit BufferPool(size_t bufferSize) : bufferSize_(bufferSize), log_("BufferPool") {
    freeBuffers_.push_back(new T[bufferSize_]);
    freeBuffers_.push_back(new T[bufferSize_]);
  }
  virtual ~BufferPool() {
    // Every buffer has come back: references from Take() hold the pool, and
    // one over a bare pointer must not outlive it.
    if (out_ > 0) log_.Error("pool destroyed with buffers still out");
    for (T* buffer : freeBuffers_) delete[] buffer;
  }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of bufferSize() elements, not cleared, in a reference that
  // keeps this pool alive until the buffer is back. The pool must be held
  // by a boost::shared_ptr.
  boost::shared_ptr<BufferRef<T>> Take() {
    return boost::shared_ptr<BufferRef<T>>(
        new BufferRef<T>(this->shared_from_this(), TakeBuffer()));
  }

  // A bare buffer of bufferSize() elements, not cleared. Wrap it in a
  // BufferRef at once, or give it back through Reclaim.
  T* TakeBuffer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++out_;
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
    --out_;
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
  // Buffers taken and not yet reclaimed; may go below 0 when a buffer from
  // elsewhere is handed in, which the destructor's check tolerates.
  long out_ = 0;
  Log log_;
};

// One buffer taken from an owner, given back when this goes. Held by
// boost::shared_ptr, so the buffer returns with its last holder.
template <typename T>
class BufferRef {
 public:
  // Holds the owner until the buffer is back.
  BufferRef(const boost::shared_ptr<BufferOwner<T>>& owner, T* data)
      : keepOwner_(owner), owner_(owner.get()), data_(data) {}
  // For an owner that outlives this reference by construction (one scope).
  BufferRef(BufferOwner<T>* owner, T* data) : owner_(owner), data_(data) {}
  ~BufferRef() { owner_->Reclaim(data_); }
  BufferRef(const BufferRef&) = delete;
  BufferRef& operator=(const BufferRef&) = delete;

  T* data() const { return data_; }

 private:
  boost::shared_ptr<BufferOwner<T>> keepOwner_;  // empty over a bare owner
  BufferOwner<T>* owner_;
  T* data_;
};

#endif  // RECORDING_SRC_BUFFER_POOL_H_
