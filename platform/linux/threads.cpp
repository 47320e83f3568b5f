// Detached worker threads with a chosen stack size (std::thread cannot set
// one). The start record is owned by the new thread.
#include <pthread.h>

#include <cstddef>
#include <new>

#include "platform/services.h"

namespace {

constexpr size_t kWorkerStackBytes = 4u << 20;

struct StartRecord {
  void (*function)(void*);
  void* argument;
};

void* thread_entry(void* arg) {
  StartRecord record = *static_cast<StartRecord*>(arg);
  delete static_cast<StartRecord*>(arg);
  record.function(record.argument);
  return nullptr;
}

}  // namespace

bool thread_start_with_stack(void (*function)(void*), void* argument, size_t stack_bytes) {
  if (!function) return false;
  StartRecord* record = new (std::nothrow) StartRecord{function, argument};
  if (!record) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete record;
    return false;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int r = pthread_create(&thread, &attr, thread_entry, record);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    delete record;
    return false;
  }
  return true;
}

bool thread_start(void (*function)(void*), void* argument) {
  return thread_start_with_stack(function, argument, kWorkerStackBytes);
}
