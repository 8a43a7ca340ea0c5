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

namespace cli {

// Calls work(i, stop) for every i below count on up to jobs threads, and give(result) in the
// order of i on the calling thread. At most 2 * jobs results wait for their turn, so memory
// stays bounded however many inputs there are. Once give returns false, no further work starts,
// stop is set for the work under way to give up early, and the answer is false.
template <class Result>
bool in_order(std::size_t count, unsigned jobs,
              const std::function<Result(std::size_t, const std::atomic<bool>& stop)>& work,
              const std::function<bool(Result&)>& give) {
  std::atomic<bool> stop{false};
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = work(i, stop);
      if (!give(result)) return false;
    }
    return true;
  }
  const std::size_t window = 2 * threads;
  std::vector<std::optional<Result>> waiting(window);  // result i in slot i % window
  std::mutex mutex;
  std::condition_variable done, room;
  std::size_t next_taken = 0, next_given = 0;
  // Under the lock: does the next input's work outside it and puts the result in its slot.
  const auto take_one = [&](std::unique_lock<std::mutex>& lock) {
    const std::size_t i = next_taken++;
    lock.unlock();
    Result result = work(i, stop);
    lock.lock();
    waiting[i % window] = std::move(result);
  };
  const auto worker = [&] {
    for (;;) {
      std::unique_lock lock(mutex);
      room.wait(lock,
                [&] { return stop || next_taken == count || next_taken < next_given + window; });
      if (stop || next_taken == count) return;
      take_one(lock);
      done.notify_one();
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
      if (next_taken < count && next_taken < next_given + window) {
        take_one(lock);
        continue;
      }
      done.wait(lock);
    }
    Result result = std::move(*waiting[i % window]);
    waiting[i % window].reset();
    next_given = i + 1;
    lock.unlock();
    room.notify_all();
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
  for (std::thread& thread : pool) thread.join();
  return all_given;
}

}  // namespace cli
