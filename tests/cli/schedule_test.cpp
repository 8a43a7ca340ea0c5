// The scheduler on its own: results handed on in the order of the inputs whatever the jobs, no
// more of them waiting than its window, "more" only when the next is in, and a refusal that
// stops what is left.
#include "schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Some inputs slow, so that results come in out of order and wait for the one before.
void pause_for(std::size_t i) {
  if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200 + i % 5 * 100));
}

TEST(InOrder, GivesEveryResultInOrderWithinItsWindowWhateverTheJobs) {
  for (const unsigned jobs : {1u, 2u, 3u, 8u, 16u}) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{3000}}) {
      SCOPED_TRACE(std::to_string(jobs) + " jobs, " + std::to_string(count) + " inputs");
      const std::size_t window = std::max<std::size_t>(64 * jobs, 1024);
      const auto done = std::make_unique<std::atomic<bool>[]>(count + 1);
      std::atomic<std::size_t> given{0}, beyond_window{0};
      std::atomic<bool> shared_when_alone{false};
      std::vector<std::size_t> order;
      std::size_t more_not_in = 0;
      const bool all = cli::in_order<std::size_t>(
          count, jobs,
          [&](std::size_t i, const std::atomic<bool>&, check::SharedThreads* shared) {
            if (i > given.load() + window) ++beyond_window;
            if ((shared != nullptr) != (jobs > 1 && count > 1)) shared_when_alone = true;
            pause_for(i);
            done[i] = true;
            return i;
          },
          [&](std::size_t& result, bool more) {
            given = result + 1;  // its slot is free again as it is given
            order.push_back(result);
            if (more && !done[result + 1]) ++more_not_in;
            return true;
          });
      EXPECT_TRUE(all);
      ASSERT_EQ(order.size(), count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
      EXPECT_EQ(beyond_window, 0u);
      EXPECT_EQ(more_not_in, 0u);
      EXPECT_FALSE(shared_when_alone);
    }
  }
}

TEST(InOrder, ARefusedResultStopsTheRest) {
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    constexpr std::size_t kCount = 8000, kRefused = 100;
    const std::size_t window = std::max<std::size_t>(64 * jobs, 1024);
    std::atomic<std::size_t> started{0};
    std::size_t gives = 0;
    const bool all = cli::in_order<std::size_t>(
        kCount, jobs,
        [&](std::size_t i, const std::atomic<bool>&, check::SharedThreads*) {
          ++started;
          pause_for(i);
          return i;
        },
        [&](std::size_t& result, bool) {
          ++gives;
          return result != kRefused;
        });
    EXPECT_FALSE(all);
    EXPECT_EQ(gives, kRefused + 1);
    // What was under way or waiting in the window when the refusal came, and nothing after it.
    EXPECT_LE(started, kRefused + 1 + window + jobs);
  }
}

}  // namespace
