#pragma once
// A value that is only reachable while its own mutex is held.

#include <mutex>
#include <utility>

namespace bz {

template <typename T>
class Locked final {
 public:
  // Keeps the lock for as long as it lives; never keep one across a co_await.
  class Access final {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Locked;
    Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  Access lock() { return Access(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace bz
