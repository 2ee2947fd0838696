/*
 * Implements the first-come-first-served semaphore. Each changing call alters the queue or the
 * counts under mu_, calls serve to grant from the front while the front request fits, and then
 * runs the granted callbacks after the lock is released. A request leaves Waiting only once, under
 * the lock, for Granted or Withdrawn.
 */
#include "jobs/fair_semaphore.h"

#include <algorithm>

namespace velk {

struct FairSemaphore::Request {
  enum class State { Waiting, Granted, Withdrawn };
  size_t n;
  Granted on_grant;
  State state = State::Waiting;
};

std::shared_ptr<FairSemaphore::Request> FairSemaphore::acquire(size_t n, Granted on_grant) {
  auto r = std::make_shared<Request>(Request{n, std::move(on_grant)});
  std::deque<std::shared_ptr<Request>> ready;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(r);
    // Strict order: with 2 permits free and requests for 3 then 1 queued, neither is granted.
    serve(ready);
  }
  notify(ready);
  return r;
}

bool FairSemaphore::granted(const Request& r) const {
  std::lock_guard lock(mu_);
  return r.state == Request::State::Granted;
}

bool FairSemaphore::withdraw(const std::shared_ptr<Request>& r) {
  std::deque<std::shared_ptr<Request>> ready;
  {
    std::lock_guard lock(mu_);
    // A granted caller already holds the permits and must release or forget them.
    if (r->state == Request::State::Granted) return false;
    if (r->state == Request::State::Withdrawn) return true;
    r->state = Request::State::Withdrawn;
    queue_.erase(std::remove(queue_.begin(), queue_.end(), r), queue_.end());
    // The request may have been the one holding up those behind it.
    serve(ready);
  }
  notify(ready);
  return true;
}

void FairSemaphore::release(size_t n) {
  std::deque<std::shared_ptr<Request>> ready;
  {
    std::lock_guard lock(mu_);
    held_ -= n;
    available_ += n;
    serve(ready);
  }
  notify(ready);
}

void FairSemaphore::add(size_t n) {
  std::deque<std::shared_ptr<Request>> ready;
  {
    std::lock_guard lock(mu_);
    available_ += n;
    circulating_ += n;
    serve(ready);
  }
  notify(ready);
}

void FairSemaphore::forget(size_t n) {
  std::lock_guard lock(mu_);
  held_ -= n;
  circulating_ -= n;
}

FairSemaphore::Stats FairSemaphore::stats() const {
  std::lock_guard lock(mu_);
  return Stats{available_, held_, circulating_, queue_.size()};
}

void FairSemaphore::serve(std::deque<std::shared_ptr<Request>>& ready) {
  // Stops at the first request that does not fit, even when later ones would.
  while (!queue_.empty() && queue_.front()->n <= available_) {
    auto r = std::move(queue_.front());
    queue_.pop_front();
    available_ -= r->n;
    held_ += r->n;
    r->state = Request::State::Granted;
    ready.push_back(std::move(r));
  }
}

void FairSemaphore::notify(std::deque<std::shared_ptr<Request>>& ready) {
  for (auto& r : ready) {
    // Moved out and cleared so each callback runs at most once and its captures are dropped. It
    // runs outside the lock, so it may call back into the semaphore.
    auto f = std::move(r->on_grant);
    r->on_grant = nullptr;
    if (f) f();
  }
}

}  // namespace velk
