#pragma once
// A thread that runs one job at a time for its owner: start() hands it a job, finish() waits
// until that job has returned. Whatever the job wrote is visible to the owner after finish().
// Used by the capture thread to encode one frame while it grabs and converts the next.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bz::cekirdek {

class JobThread final {
 public:
  JobThread();
  // Waits for a running job, then ends the thread.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Precondition: no job is running (finish() came after the last start()).
  void start(std::function<void()> job);
  // Returns once the last job started has returned; at once when none runs.
  void finish();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // set from start() until the job returned
  bool ending_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace bz::cekirdek
