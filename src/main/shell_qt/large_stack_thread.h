#pragma once
// Runs work on a thread with a stack of a chosen size and waits for it (the configuration is
// built on an 8 MiB stack). A thread that cannot be started is a fatal fault.

#include <cstddef>
#include <functional>

namespace bz::app {

inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = 8u << 20;

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace bz::app
