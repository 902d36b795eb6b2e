/*
 * Lends out the runners of one model so that each serves a single call at a time. acquire tries
 * the own runner, an idle copy, then a new copy, and otherwise sleeps until release signals; one
 * mutex guards all the bookkeeping. Copies are owned by copies_, while idle_ holds plain pointers
 * to those not in use.
 */
#include "factory/runner_copies.h"

#include "zorv/parallel.h"

namespace zorv::factory {

template <class Runner>
void RunnerCopies<Runner>::setUp(SetUp setUp) {
  std::lock_guard<std::mutex> hold(lock_);
  setUp_ = std::move(setUp);
  copyFailed_ = false;
  idle_.clear();
  copies_.clear();
}

template <class Runner>
void RunnerCopies<Runner>::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  own_ = nullptr;
  ownBusy_ = false;
  setUp_ = nullptr;
  copyFailed_ = false;
  idle_.clear();
  copies_.clear();
}

template <class Runner>
Runner &RunnerCopies<Runner>::acquire(Runner &own) {
  std::unique_lock<std::mutex> hold(lock_);
  if (own_ == nullptr) own_ = &own;
  for (;;) {
    if (!ownBusy_) {
      ownBusy_ = true;
      return *own_;
    }
    if (!idle_.empty()) {
      Runner *r = idle_.back();
      idle_.pop_back();
      return *r;
    }
    // Copies still being set up count too, or simultaneous calls would pass the limit: with four
    // threads, the own runner, two copies and one in progress make four, so the next call waits.
    const int runners = 1 + static_cast<int>(copies_.size()) + settingUp_;
    if (setUp_ && !copyFailed_ && runners < zorv::threadCount()) {
      // The model is read and set up outside the lock; other calls meanwhile
      // take runners that come free.
      const SetUp s = setUp_;
      ++settingUp_;
      hold.unlock();
      std::unique_ptr<Runner> copy;
      int status = -1;
      try {
        copy = std::make_unique<Runner>();
        status = s(*copy);
      } catch (...) {
        hold.lock();
        --settingUp_;
        copyFailed_ = true;
        freed_.notify_all();
        throw;
      }
      hold.lock();
      --settingUp_;
      if (status == 0) {
        // The new copy goes straight to this call and enters idle_ only on release. The unique_ptr
        // keeps its address fixed when the vector grows.
        copies_.push_back(std::move(copy));
        return *copies_.back();
      }
      copyFailed_ = true;
      // Waiting calls are woken to look again, since no further copy will be made; this call also
      // loops back to share the existing runners.
      freed_.notify_all();
      continue;
    }
    freed_.wait(hold);
  }
}

template <class Runner>
void RunnerCopies<Runner>::release(Runner &runner) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (&runner == own_)
      ownBusy_ = false;
    else
      idle_.push_back(&runner);
  }
  freed_.notify_one();
}

template class RunnerCopies<AIPhotoBase>;
template class RunnerCopies<AISkinSeg>;
template class RunnerCopies<AIHairSegment>;

}  // namespace zorv::factory
