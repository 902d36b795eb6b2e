// Further runners of one model for calls that come at the same time (the
// engine runs its blemish tiles and the face patches of its skin masks side
// by side): a runner serves one call at a time, so a call takes the model's
// own runner when it is free, else an idle copy, else sets up a new copy the
// way the own runner was set up, up to one runner per thread the library runs
// (ZORV_THREADS or the processor count); with none to be had it waits for
// one to come free. Calls that do not overlap only ever use the own runner,
// so no copy is made for them. Copies stay until the factory is released.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runners/ai_hair_segment.h"
#include "runners/ai_photo_base.h"
#include "runners/ai_skin_seg.h"

namespace zorv::factory {

template <class Runner>
class RunnerCopies {
 public:
  // Sets up a fresh runner as the own runner was set up (its Initialize
  // with the same arguments): 0 or the failed set-up's status.
  using SetUp = std::function<int(Runner &)>;

  // Remembers how the own runner was set up; drops earlier copies.
  void setUp(SetUp setUp);
  // Drops the copies and forgets the set-up (no call may be running).
  void clear();

  // run(runner) on own or a copy of it, which serves no other call
  // meanwhile; without a set-up only on own, one call after the other.
  template <class Run>
  int run(Runner &own, Run &&run) {
    Runner &r = acquire(own);
    struct Back {
      RunnerCopies &copies;
      Runner &runner;
      ~Back() { copies.release(runner); }
    } back{*this, r};
    return run(r);
  }

 private:
  Runner &acquire(Runner &own);
  void release(Runner &runner);

  std::mutex lock_;
  std::condition_variable freed_;
  Runner *own_ = nullptr;  // the runner of the first call
  bool ownBusy_ = false;
  SetUp setUp_;
  bool copyFailed_ = false;  // a copy did not set up: no further attempts
  int settingUp_ = 0;
  std::vector<std::unique_ptr<Runner>> copies_;
  std::vector<Runner *> idle_;
};

extern template class RunnerCopies<AIPhotoBase>;
extern template class RunnerCopies<AISkinSeg>;
extern template class RunnerCopies<AIHairSegment>;

}  // namespace zorv::factory
