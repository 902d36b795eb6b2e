// The face search of the detector: the HOG detector on a copy whose longer
// side is at most a given size (the faces of a portrait), and a search for the
// faces too small for that copy on an enlarged copy (the faces of a group
// photo). The work is spread over threads that all end before it returns.
#pragma once

#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zorv::alignment {

// Threads the search spreads its work over: the libraries' thread count (the
// processor count, or ZORV_THREADS when set), at most 8.
unsigned threadCount();

// Runs task(i, worker) for i = 0 .. count - 1 on up to `threads` threads (the
// calling one included), each worker taking the next task when it is done.
// Every thread has ended when it returns; the first exception a task threw
// is thrown again.
template <typename Task>
void runTasks(unsigned threads, size_t count, Task &&task) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&](unsigned worker) {
    try {
      for (size_t i = next++; i < count; i = next++) task(i, worker);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  threads = static_cast<unsigned>(std::min<size_t>(threads, count));
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
  } catch (...) {
    // Fewer threads than asked for: the ones started and this one do the work.
  }
  work(0);
  for (std::thread &t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

class FaceSearch {
 public:
  // Faces of a BGR(A) photo (pixels for the colour check of small faces)
  // whose grey copy is given, in photo coordinates: first the faces of the
  // copy of at most maxSide pixels on its longer side, in the detector's
  // order, then the small faces, best first, that overlap none before them.
  std::vector<dlib::rectangle> find(const dlib::array2d<unsigned char> &grey, const unsigned char *px, int rowBytes,
                                    int bpp, int maxSide);

 private:
  dlib::frontal_face_detector detector_ = dlib::get_frontal_face_detector();
  // Single-level copies of the detector, one per thread (a detector keeps
  // scratch state while it scans).
  std::vector<dlib::frontal_face_detector> levelDetectors_;
  // The search's copies of the last photo (the enlarged levels, the copy the
  // main search scans), kept for the next search: a photo of the same size
  // writes them again in memory that is already mapped, another size resizes
  // them, so they hold the copies of one photo at most.
  std::vector<dlib::array2d<unsigned char>> levels_;
  dlib::array2d<unsigned char> mainCopy_;
};

}  // namespace zorv::alignment
