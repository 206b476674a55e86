#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_THREAD_TEAM_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_THREAD_TEAM_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace peltrix::dist {

// Threads that help one another with one job at a time: Run(tasks, job)
// calls job(worker, task) once for every task below `tasks`, on the calling
// thread (worker 0) and on those of the others free to help (1 to size() -
// 1), and returns once all tasks are done. A thread late to a job, as on a
// busy machine, finds its tasks taken and holds up nothing. Between jobs
// the threads wait a little while spinning, as the next job comes soon
// while a text is read, then sleep.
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
  std::vector<std::thread> workers_;
  std::mutex mutex_;  // for the job, and for sleeping and waking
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
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_THREAD_TEAM_H_
