/*
 * Shares the tasks of one job among the caller and a fixed set of workers. Run publishes the job
 * under the mutex with a new round number; workers notice the change, copy the job's details and
 * take tasks from one atomic word until none is left. Each finished task raises a counter that the
 * caller waits on, first spinning, then sleeping. The job, round and counters are shared, so one
 * Run has to end before the next begins.
 */
#include "distances/input/thread_team.h"

#include <algorithm>

namespace peltrix::dist {
namespace {

constexpr unsigned kSpins = 1u << 10;
// The claims hold the round in their high bits and the next task in the
// low ones, so that a thread late to a round takes no task of the next.
constexpr int kRoundShift = 40;
// 24 bits of round and 40 of task fill the 64-bit word, so a job needs fewer than 2^40 tasks.
constexpr std::uint64_t kRoundMask = (std::uint64_t{1} << 24) - 1;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

ThreadTeam::ThreadTeam(unsigned size) : size_(std::max(1u, size)) {
  workers_.reserve(size_ - 1);
  for (unsigned k = 1; k < size_; ++k)
    workers_.emplace_back([this, k] { Work(k); });
}

ThreadTeam::~ThreadTeam() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a worker cannot test the flag, miss the change and then sleep
    // through the notification.
    stopping_.store(true, std::memory_order_relaxed);
    wake_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
}

void ThreadTeam::Run(std::size_t tasks, const Job& job) {
  // Here the caller runs the tasks in order and wakes no thread; the round stays as it was.
  if (size_ == 1 || tasks <= 1) {
    for (std::size_t task = 0; task < tasks; ++task) job(0, task);
    return;
  }
  std::uint64_t round = 0;
  {
    std::lock_guard lock(mutex_);
    round = (round_.load(std::memory_order_relaxed) + 1) & kRoundMask;
    job_ = &job;
    tasks_ = tasks;
    done_.store(0, std::memory_order_relaxed);
    claims_.store(round << kRoundShift, std::memory_order_relaxed);
    round_.store(round, std::memory_order_release);
    // Workers count themselves in sleeping_ under this mutex; those still spinning see the new
    // round unaided.
    if (sleeping_ > 0) wake_.notify_all();
  }
  std::size_t task = 0;
  while (Claim(round, tasks, task)) Finish(job, 0, task, tasks);
  // The acquire load pairs with the increment in Finish, so the caller sees what the tasks wrote.
  for (unsigned spin = 0; done_.load(std::memory_order_acquire) != tasks;
       ++spin) {
    if (spin < kSpins) {
      Pause();
      continue;
    }
    std::unique_lock lock(mutex_);
    caller_waiting_ = true;
    all_done_.wait(
        lock, [&] { return done_.load(std::memory_order_acquire) == tasks; });
    caller_waiting_ = false;
    break;
  }
}

bool ThreadTeam::Claim(std::uint64_t round, std::size_t tasks,
                       std::size_t& task) {
  std::uint64_t claims = claims_.load(std::memory_order_relaxed);
  for (;;) {
    // In round 3 with five tasks taken, the word is 3 * 2^40 + 5 and the next task is 5. A failed
    // exchange reloads the word, so round and limit are tested again.
    if (claims >> kRoundShift != round) return false;
    task = static_cast<std::size_t>(claims &
                                    ((std::uint64_t{1} << kRoundShift) - 1));
    if (task >= tasks) return false;
    if (claims_.compare_exchange_weak(claims, claims + 1,
                                      std::memory_order_acquire,
                                      std::memory_order_relaxed))
      return true;
  }
}

void ThreadTeam::Finish(const Job& job, unsigned worker, std::size_t task,
                        std::size_t tasks) {
  job(worker, task);
  // After this increment the job must not be touched, as Run may already have returned. Taking the
  // lock afterwards means the caller either sees the full count before it sleeps or gets the
  // notification.
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks) {
    std::lock_guard lock(mutex_);
    if (caller_waiting_) all_done_.notify_one();
  }
}

void ThreadTeam::Work(unsigned worker) {
  std::uint64_t seen = 0;
  for (;;) {
    for (unsigned spin = 0; round_.load(std::memory_order_acquire) == seen &&
                            !stopping_.load(std::memory_order_relaxed);
         ++spin) {
      if (spin < kSpins) {
        Pause();
        continue;
      }
      std::unique_lock lock(mutex_);
      ++sleeping_;
      wake_.wait(lock, [&] {
        return stopping_.load(std::memory_order_relaxed) ||
               round_.load(std::memory_order_relaxed) != seen;
      });
      --sleeping_;
    }
    const Job* job = nullptr;
    std::size_t tasks = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_.load(std::memory_order_relaxed)) return;
      // A worker that missed some rounds joins the latest; reading all three under one lock keeps
      // them from the same round.
      seen = round_.load(std::memory_order_relaxed);
      job = job_;
      tasks = tasks_;
    }
    // The job lives until its tasks are done, and none is claimed late.
    std::size_t task = 0;
    while (Claim(seen, tasks, task)) Finish(*job, worker, task, tasks);
  }
}

}  // namespace peltrix::dist
