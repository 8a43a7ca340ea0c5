// Work on several inputs at once whose results are still handed on one after another, in the
// order of the inputs, each as soon as it and all before it are done.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "check.h"

namespace cli {

template <class Result>
using Work =
    std::function<Result(std::size_t, const std::atomic<bool>& stop, check::SharedThreads* shared)>;
// more: the next result is in already, so that a caller may hold its output back for it.
template <class Result>
using Give = std::function<bool(Result& result, bool more)>;

namespace detail {

// The pool behind in_order. An input is taken by a compare-and-swap on its index and its result
// put in its slot with a flag, so that a small input costs no lock; the locks are only for a
// thread that goes to sleep (the giver waiting for the next result, a thread with nothing to
// take) and for the one that wakes it, each of which says first that it sleeps.
template <class Result>
class Ordered {
 public:
  Ordered(std::size_t count, std::size_t threads, const Work<Result>& work,
          const Give<Result>& give)
      : count_(count),
        threads_(threads),
        // An answer is a line or two: a wide window costs little, and on a busy machine it rides
        // out the giver's waits for a CPU (8 * threads measured 1.1 to 1.5 times slower).
        window_(std::max<std::size_t>(64 * threads, 1024)),
        slots_(window_),
        work_(work),
        give_(give),
        shared_([this] { wake_all(); }) {}

  bool run() {
    std::vector<std::thread> pool;
    // The calling thread is one of the threads: it gives the results and takes work itself
    // while the next result is not in, rather than sleep, which would cost a wake-up for each.
    for (std::size_t t = 1; t < threads_; ++t) pool.emplace_back([this] { serve(); });
    const bool all = give_all();
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    room_.notify_all();
    for (std::thread& thread : pool) thread.join();
    return all;
  }

 private:
  struct Slot {
    std::optional<Result> result;
    std::atomic<bool> ready{false};
  };

  Slot& slot(std::size_t i) { return slots_[i % window_]; }

  // The next input's index, unless none is left or its slot still holds a result not given.
  bool take(std::size_t& i) {
    i = next_taken_.load();
    do {
      if (i >= count_ || i >= next_given_.load() + window_) return false;
    } while (!next_taken_.compare_exchange_weak(i, i + 1));
    return true;
  }

  void do_one(std::size_t i) {
    Slot& s = slot(i);
    s.result.emplace(work_(i, stop_, &shared_));
    s.ready.store(true);
    // The giver says it sleeps before it looks at the flag again: one of the two sees the other.
    if (giver_asleep_.load()) {
      { const std::lock_guard lock(mutex_); }  // it is in its wait, or has not looked yet
      done_.notify_one();
    }
  }

  // A thread of the pool: inputs while there are any, parts of a large file offered meanwhile.
  void serve() {
    while (!stop_.load()) {
      std::size_t i = 0;
      if (take(i)) {
        do_one(i);
      } else if (!shared_.help() && !sleep_until_work()) {
        return;
      }
    }
  }

  // False once the run ends.
  bool sleep_until_work() {
    std::unique_lock lock(mutex_);
    ++asleep_;
    room_.wait(lock, [&] { return stop_ || finished_ || may_take() || shared_.offered(); });
    --asleep_;
    return !stop_ && !finished_;
  }

  bool may_take() const {
    const std::size_t i = next_taken_.load();
    return i < count_ && i < next_given_.load() + window_;
  }

  void wake_all() {
    { const std::lock_guard lock(mutex_); }  // no thread between its test and its wait
    room_.notify_all();
    done_.notify_all();
  }

  // The giver until result i is in: work of its own meanwhile, or asleep.
  void wait_for(std::size_t i) {
    Slot& s = slot(i);
    while (!s.ready.load()) {
      std::size_t j = 0;
      if (take(j)) {
        do_one(j);
      } else if (!shared_.help()) {
        std::unique_lock lock(mutex_);
        giver_asleep_.store(true);
        done_.wait(lock, [&] { return s.ready.load() || shared_.offered(); });
        giver_asleep_.store(false);
      }
    }
  }

  // The result of input i, its slot free again for the one window_ further on.
  Result given(std::size_t i) {
    Slot& s = slot(i);
    Result result = std::move(*s.result);
    s.result.reset();
    s.ready.store(false);
    next_given_.store(i + 1);
    // Room for one input more: a thread that sleeps for want of it is woken.
    if (asleep_.load() > 0) {
      { const std::lock_guard lock(mutex_); }
      room_.notify_one();
    }
    return result;
  }

  bool give_all() {
    for (std::size_t i = 0; i < count_; ++i) {
      wait_for(i);
      Result result = given(i);
      const bool more = i + 1 < count_ && slot(i + 1).ready.load();
      if (!give_(result, more)) {
        stop_all();
        return false;
      }
    }
    return true;
  }

  // No further work starts, and the work under way is told to give up early.
  void stop_all() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
  }

  const std::size_t count_, threads_, window_;
  std::vector<Slot> slots_;  // result i in slot i % window_
  const Work<Result>& work_;
  const Give<Result>& give_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> next_taken_{0}, next_given_{0};
  std::atomic<int> asleep_{0};  // pool threads in sleep_until_work
  std::atomic<bool> giver_asleep_{false};
  std::mutex mutex_;
  std::condition_variable done_, room_;
  bool finished_ = false;  // every result given, or the run stopped: the threads end
  check::SharedThreads shared_;
};

}  // namespace detail

// Calls work(i, stop, shared) for every i below count on up to jobs threads, and give(result,
// more) in the order of i on the calling thread. At most 64 * jobs results (1024 at least) wait
// for their turn, so memory stays bounded however many inputs there are, and neither a slow input
// nor the calling thread put off by the system for a while keeps the others waiting. A thread with
// no input to take (none is left, or the results before wait for a slow one) reads the parts of a
// large file that another one's scan offers through shared, which is null when there is one thread.
// Once give returns false, no further work starts, stop is set for the work under way to give up
// early, and the answer is false.
template <class Result>
bool in_order(std::size_t count, unsigned jobs, const Work<Result>& work,
              const Give<Result>& give) {
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), count);
  if (threads > 1) return detail::Ordered<Result>(count, threads, work, give).run();
  const std::atomic<bool> stop{false};
  for (std::size_t i = 0; i < count; ++i) {
    Result result = work(i, stop, nullptr);
    if (!give(result, false)) return false;
  }
  return true;
}

}  // namespace cli
