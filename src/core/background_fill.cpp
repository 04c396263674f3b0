/*
 * Runs a fill job on its own thread and coordinates it with the owner through one mutex and one
 * condition variable. Run wraps the job, records Cancelled or any other exception, then marks the
 * fill finished. The job reports through Control::Committed into Checkpoint, which publishes
 * progress, throws Cancelled once cancel_ is set and, when held, blocks until a step, a release or
 * a cancel. Wait, WaitForRows and WaitUntilHeld all wait on the same condition variable, so every
 * state change notifies all waiters.
 */
#include "core/background_fill.h"

#include <chrono>

namespace duvo {

std::atomic<bool> BackgroundFill::hold_new_fills_{false};

void BackgroundFill::HoldNewFills(bool on) { hold_new_fills_ = on; }

// held_ is read once here, so switching HoldNewFills off later does not free this fill; only
// Step(true) or Cancel does.
BackgroundFill::BackgroundFill(Job job) : held_(hold_new_fills_.load()) {
  thread_ = std::thread([this, job = std::move(job)]() mutable { Run(std::move(job)); });
}

BackgroundFill::~BackgroundFill() {
  // Cancel comes before the join; without it a held job would wait at its checkpoint forever and
  // the join would never return.
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFill::Run(Job job) {
  Control control(*this);
  try {
    job(control);
  } catch (const Cancelled&) {
    std::lock_guard lock(mutex_);
    was_cancelled_ = true;
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void BackgroundFill::Control::Committed(const Progress& progress) { fill_.Checkpoint(progress); }

void BackgroundFill::Checkpoint(const Progress& progress) {
  std::unique_lock lock(mutex_);
  progress_ = progress;
  changed_.notify_all();
  if (cancel_) throw Cancelled();
  if (held_) {
    waiting_at_checkpoint_ = true;
    changed_.notify_all();
    // The second notify wakes WaitUntilHeld; the wait then ends on a step, a release or a cancel.
    changed_.wait(lock, [this] { return cancel_ || steps_ > 0 || !held_; });
    waiting_at_checkpoint_ = false;
    if (steps_ > 0) --steps_;
    if (cancel_) throw Cancelled();
  }
}

void BackgroundFill::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancel_ = true;
  }
  changed_.notify_all();
}

BackgroundFill::Progress BackgroundFill::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void BackgroundFill::Wait() {
  // Joining first means error_ is read only after the thread has stopped writing it; a second call
  // skips the join and rethrows the same error.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  if (error_) std::rethrow_exception(error_);
}

bool BackgroundFill::WaitForRows(std::int64_t rows, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return progress_.rows >= rows || finished_; });
}

void BackgroundFill::Step(bool release) {
  {
    std::lock_guard lock(mutex_);
    if (release) {
      held_ = false;
    } else {
      ++steps_;
    }
  }
  changed_.notify_all();
}

bool BackgroundFill::WaitUntilHeld(int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
    // The trailing check makes the result false when the predicate was satisfied by finished_
    // rather than by a held checkpoint.
    return (waiting_at_checkpoint_ && steps_ == 0) || finished_;
  }) && waiting_at_checkpoint_;
}

}  // namespace duvo
