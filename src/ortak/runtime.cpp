#include "ortak/runtime.h"

#include <algorithm>

#include "ortak/fatal.h"

namespace bz {

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads)
    : pool_(blocking_threads), work_(asio::make_work_guard(io_)) {
  try {
    for (unsigned i = 0; i < std::max(1u, io_threads); ++i)
      threads_.emplace_back([this] { io_.run(); });
  } catch (const std::system_error& e) {
    fatal(std::string("İş parçacığı başlatılamadı: ") + e.what());
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  pool_.join();
}

Runtime& runtime() {
  // Never destroyed: detached tasks and blocking work may outlive main's scope.
  static Runtime* instance =
      new Runtime(std::max(2u, std::min(4u, std::thread::hardware_concurrency())), 64);
  return *instance;
}

}  // namespace bz
