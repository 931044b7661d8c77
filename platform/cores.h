// Worker threads spread over the processors: a thread started for a short
// job is often placed beside the thread that started it and first runs
// milliseconds later, when the system moves it, which on a small sheet is
// the whole length of the work. A worker is started on another processor
// than its starter's and may then run anywhere.
#pragma once

#include <functional>
#include <vector>

namespace platform {

// The processor the calling thread runs on, or -1 when it cannot be told.
int CurrentCore();

// The environment variable that caps the threads of each converter program
// (Tracer, Chainer). A batch that runs several jobs at once keeps every core
// busy with jobs and sets it to 1: threads of their own would only take
// turns with the other jobs (A4 pages, 15 jobs on 15 processors: 124 pages/s
// with the converters' threads, 187 without).
inline constexpr char kConverterThreadsVariable[] = "LUMO_CONVERTER_THREADS";
// Its value, or 0 when it is unset or not a positive number.
unsigned ConverterThreadsAllowed();

class WorkerThread {
 public:
  // Runs `work` on a new thread started on the `nth` processor (counting
  // round) that the process may use other than `avoid`; where it cannot be
  // placed, it starts wherever the system puts it. False from Started()
  // when no thread could be made (the caller does the work itself).
  WorkerThread(std::function<void()> work, int avoid, int nth);
  // Waits for the work to end.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  bool Started() const { return m_started; }

 private:
  static void* Run(void* self);
  std::function<void()> m_work;
  std::vector<int> m_allowed;  // the starter's processors, when the thread was placed
  unsigned long m_thread = 0;
  bool m_started = false;
};

}  // namespace platform
