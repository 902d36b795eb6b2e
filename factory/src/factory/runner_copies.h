// Further runners of one image-to-image model for calls that come at the same
// time (the engine runs its blemish tiles side by side): a runner serves one
// call at a time, so a call takes the model's own runner when it is free,
// else an idle copy, else sets up a new copy from the model file the own
// runner was set up from, up to one runner per thread the library runs
// (ZORV_THREADS or the processor count); with none to be had it waits for
// one to come free. Calls that do not overlap only ever use the own runner,
// so no copy is made for them. Copies stay until the factory is released.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runners/ai_photo_base.h"

namespace zorv::factory {

class RunnerCopies {
 public:
  // The arguments the own runner's Initialize took.
  struct SetUp {
    std::string path;
    int width, height, threads, normKind, forwardType, outLayout, inputLayout;
  };

  // Remembers the own runner's set-up; drops earlier copies.
  void setUp(SetUp setUp);
  // Drops the copies and forgets the set-up (no call may be running).
  void clear();

  // run(runner) on own or a copy of it, which serves no other call
  // meanwhile; without a set-up only on own, one call after the other.
  template <class Run>
  int run(AIPhotoBase &own, Run &&run) {
    AIPhotoBase &r = acquire(own);
    struct Back {
      RunnerCopies &copies;
      AIPhotoBase &runner;
      ~Back() { copies.release(runner); }
    } back{*this, r};
    return run(r);
  }

 private:
  AIPhotoBase &acquire(AIPhotoBase &own);
  void release(AIPhotoBase &runner);

  std::mutex lock_;
  std::condition_variable freed_;
  AIPhotoBase *own_ = nullptr;  // the runner of the first call
  bool ownBusy_ = false;
  std::optional<SetUp> setUp_;
  bool copyFailed_ = false;  // a copy did not set up: no further attempts
  int settingUp_ = 0;
  std::vector<std::unique_ptr<AIPhotoBase>> copies_;
  std::vector<AIPhotoBase *> idle_;
};

}  // namespace zorv::factory
