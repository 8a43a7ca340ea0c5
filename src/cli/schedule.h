// Work on several inputs at once whose results are still handed on one after another, in the
// order of the inputs, each as soon as it and all before it are done.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "check.h"

namespace cli {

// Calls work(i, stop, shared) for every i below count on up to jobs threads, and give(result)
// in the order of i on the calling thread. At most 8 * jobs results (64 at least) wait for their
// turn, so memory stays bounded however many inputs there are, and a thread rarely waits on a
// slow input before it. A thread with no input to take (none is
// left, or the results before wait for a slow one) reads the parts of a large file that another
// one's scan offers through shared, which is null when there is one thread. Once give returns
// false, no further work starts, stop is set for the work under way to give up early, and the
// answer is false.
template <class Result>
bool in_order(std::size_t count, unsigned jobs,
              const std::function<Result(std::size_t, const std::atomic<bool>& stop,
                                         check::SharedThreads* shared)>& work,
              const std::function<bool(Result&)>& give) {
  std::atomic<bool> stop{false};
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = work(i, stop, nullptr);
      if (!give(result)) return false;
    }
    return true;
  }
  const std::size_t window = std::max<std::size_t>(8 * threads, 64);
  std::vector<std::optional<Result>> waiting(window);  // result i in slot i % window
  std::mutex mutex;
  std::condition_variable done, room;
  std::size_t next_taken = 0, next_given = 0;
  bool finished = false;  // every result given: the threads end
  check::SharedThreads shared([&] {
    { const std::lock_guard wake(mutex); }  // no thread between its test and its wait
    room.notify_all();
    done.notify_all();
  });
  const auto may_take = [&] { return next_taken < count && next_taken < next_given + window; };
  // Under the lock: does the next input's work outside it and puts the result in its slot.
  const auto take_one = [&](std::unique_lock<std::mutex>& lock) {
    const std::size_t i = next_taken++;
    lock.unlock();
    Result result = work(i, stop, &shared);
    lock.lock();
    waiting[i % window] = std::move(result);
  };
  // Under the lock: reads offered parts outside it.
  const auto help = [&](std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    shared.help();
    lock.lock();
  };
  const auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      room.wait(lock, [&] { return stop || finished || may_take() || shared.offered(); });
      if (stop || finished) return;
      if (may_take()) {
        take_one(lock);
        done.notify_one();
      } else {
        help(lock);
      }
    }
  };
  // The calling thread is one of the threads: while the next result is not in, it takes work
  // itself rather than sleep, which on small inputs would cost a wake-up for each.
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  bool all_given = true;
  for (std::size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    while (!waiting[i % window].has_value()) {
      if (may_take()) {
        take_one(lock);
      } else if (shared.offered()) {
        help(lock);
      } else {
        done.wait(lock);
      }
    }
    Result result = std::move(*waiting[i % window]);
    waiting[i % window].reset();
    next_given = i + 1;
    lock.unlock();
    // One slot more for one input: one thread to take it, not all of them woken for each.
    room.notify_one();
    if (!give(result)) {
      all_given = false;
      {
        const std::lock_guard guard(mutex);
        stop = true;
      }
      room.notify_all();
      break;
    }
  }
  {
    const std::lock_guard lock(mutex);
    finished = true;
  }
  room.notify_all();
  for (std::thread& thread : pool) thread.join();
  return all_given;
}

}  // namespace cli
