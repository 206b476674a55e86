#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_THREAD_TEAM_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_THREAD_TEAM_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace peltrix::dist {

// Threads working for the one that starts them, which is not left while
// they run: should a worker throw (memory running out), the first exception
// is kept and `stop` called so the others end soon; should the starting
// thread throw, or the system refuse a thread, the destructor calls `stop`
// and joins them. Join then throws the kept exception on the starting
// thread, where it becomes the command's message instead of an abort.
// `stop` may be called more than once, and from any of the threads.
class WorkerGroup {
 public:
  explicit WorkerGroup(std::function<void()> stop);
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  void Start(std::function<void()> body);
  // Waits for every worker; throws the first exception one of them threw.
  void Join();

 private:
  void JoinAll();

  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// Threads that help one another with one job at a time: Run(tasks, job)
// calls job(worker, task) once for every task below `tasks`, on the calling
// thread (worker 0) and on those of the others free to help (1 to size() -
// 1), and returns once all tasks are done. A thread late to a job, as on a
// busy machine, finds its tasks taken and holds up nothing. Between jobs
// the threads wait a little while spinning, as the next job comes soon
// while a text is read, then sleep. A task that throws does not hold up the
// others; Run throws its exception once they are done.
class ThreadTeam {
 public:
  using Job = std::function<void(unsigned, std::size_t)>;

  // `size` threads in all, the caller's included (0 counts as 1).
  explicit ThreadTeam(unsigned size);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  unsigned size() const { return size_; }

  void Run(std::size_t tasks, const Job& job);

 private:
  bool Claim(std::uint64_t round, std::size_t tasks, std::size_t& task);
  void Finish(const Job& job, unsigned worker, std::size_t task,
              std::size_t tasks);
  void Work(unsigned worker);

  unsigned size_;
  std::mutex mutex_;            // for the job, and for sleeping and waking
  std::exception_ptr failure_;  // the first a task threw in this job
  const Job* job_ = nullptr;
  std::size_t tasks_ = 0;
  std::atomic<std::uint64_t> round_{0};
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> stopping_{false};
  std::condition_variable wake_;
  std::condition_variable all_done_;
  unsigned sleeping_ = 0;
  bool caller_waiting_ = false;
  WorkerGroup workers_;  // last: stopped and joined before the rest goes
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_THREAD_TEAM_H_
