// Threads shared by several scans: work a scan offers, done by whichever of the pool's threads
// are idle (check.h, SharedThreads).
#include <algorithm>

#include "check.h"

namespace check {

bool SharedThreads::offered() const {
  const std::lock_guard lock(mutex_);
  return !offers_.empty();
}

bool SharedThreads::help() {
  std::unique_lock lock(mutex_);
  if (offers_.empty()) return false;
  Offer& offer = *offers_.front();
  ++offer.running;
  lock.unlock();
  offer.work();
  lock.lock();
  if (--offer.running == 0) idle_.notify_all();
  return true;
}

void SharedThreads::offer(Offer& offer) {
  {
    const std::lock_guard lock(mutex_);
    offers_.push_back(&offer);
  }
  if (wake_) wake_();
}

void SharedThreads::close(Offer& offer) {
  const std::lock_guard lock(mutex_);
  offers_.erase(std::remove(offers_.begin(), offers_.end(), &offer), offers_.end());
}

void SharedThreads::withdraw(Offer& offer) {
  std::unique_lock lock(mutex_);
  offers_.erase(std::remove(offers_.begin(), offers_.end(), &offer), offers_.end());
  idle_.wait(lock, [&offer] { return offer.running == 0; });
}

}  // namespace check
