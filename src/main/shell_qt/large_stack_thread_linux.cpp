#include <pthread.h>

#include <cstring>
#include <string>

#include "main/shell_qt/large_stack_thread.h"
#include "ortak/fatal.h"

namespace bz::app {
namespace {

void* run_work(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0)
    error =
        pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fatal(
        "Ba\u015flang\u0131\u00e7 i\u015f par\u00e7ac\u0131\u011f\u0131 "
        "ba\u015flat\u0131lamad\u0131: " +
        std::string(std::strerror(error)));
  pthread_join(thread, nullptr);
}

}  // namespace bz::app
