// Worker threads placed on processors of their own.
#include "platform/cores.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <vector>

namespace platform {

// Starts a thread on a chosen processor and joins it when its object goes. The constructor lists
// the permitted processors and passes one to the new thread through its attributes. Run then
// restores the wider set kept in m_allowed before it calls the work, so the work itself is not
// tied to the starting processor.
int CurrentCore() { return sched_getcpu(); }

unsigned ConverterThreadsAllowed() {
  const char* text = std::getenv(kConverterThreadsVariable);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Text without digits, trailing characters as in "4x" and values outside 1 to 1024 all give 0;
  // strtol's clamped result on overflow falls outside too.
  return end != text && *end == '\0' && value > 0 && value <= 1024 ? static_cast<unsigned>(value)
                                                                   : 0;
}

void* WorkerThread::Run(void* self) {
  auto* worker = static_cast<WorkerThread*>(self);
  // Started on one processor; from here on it may run on any its starter may.
  if (!worker->m_allowed.empty()) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    for (int c : worker->m_allowed) CPU_SET(c, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
  }
  worker->m_work();
  return nullptr;
}

WorkerThread::WorkerThread(std::function<void()> work, int avoid, int nth)
    : m_work(std::move(work)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  cpu_set_t allowed;
  std::vector<int> others;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (!CPU_ISSET(c, &allowed)) continue;
      m_allowed.push_back(c);
      if (c != avoid) others.push_back(c);
    }
  }
  bool placed = false;
  if (!others.empty() && nth >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    // With processors 0 to 3 permitted and avoid 2, others is 0, 1, 3; nth 4 gives index 1,
    // processor 1.
    CPU_SET(others[static_cast<std::size_t>(nth) % others.size()], &one);
    placed = pthread_attr_setaffinity_np(&attr, sizeof one, &one) == 0;
  }
  pthread_t thread;
  int made = pthread_create(&thread, &attr, &WorkerThread::Run, this);
  if (made != 0 && placed) {
    pthread_attr_destroy(&attr);
    pthread_attr_init(&attr);
    // No thread exists yet, so the list can be emptied; Run then leaves the affinity alone.
    m_allowed.clear();
    made = pthread_create(&thread, &attr, &WorkerThread::Run, this);
  }
  if (!placed) m_allowed.clear();
  pthread_attr_destroy(&attr);
  m_started = made == 0;
  if (m_started) m_thread = thread;
}

WorkerThread::~WorkerThread() {
  if (m_started) pthread_join(static_cast<pthread_t>(m_thread), nullptr);
}

}  // namespace platform
