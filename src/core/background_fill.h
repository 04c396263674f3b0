// A long fill of a scratch list run on a thread of its own, so that a window shows and pages the
// first rows while the rest are still being listed. The job opens its own connections (a
// connection belongs to one thread), commits its rows chunk by chunk and reports each chunk at a
// checkpoint, where it also learns that it is to stop. Free of Qt: the window polls.
#ifndef DUVO_CORE_BACKGROUND_FILL_H_
#define DUVO_CORE_BACKGROUND_FILL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace duvo {

class BackgroundFill {
 public:
  // What has been committed so far: listed rows, selected rows and their amount.
  struct Progress {
    std::int64_t rows = 0;
    std::int64_t selected = 0;
    std::int64_t amount = 0;
  };

  // Thrown at a checkpoint once the fill is to stop; the job lets it pass (its open transaction
  // rolls back on the way out).
  class Cancelled : public std::runtime_error {
   public:
    Cancelled() : std::runtime_error("cancelled") {}
  };

  // What the job sees.
  class Control {
   public:
    explicit Control(BackgroundFill& fill) : fill_(fill) {}
    // Publishes what is committed; throws Cancelled when the fill is to stop. While the fill is
    // held it waits here for a step.
    void Committed(const Progress& progress);
    bool cancelled() const { return fill_.cancel_.load(); }

   private:
    BackgroundFill& fill_;
  };

  using Job = std::function<void(Control&)>;

  // Starts the job at once.
  explicit BackgroundFill(Job job);
  // Stops the job at its next checkpoint and waits for it.
  ~BackgroundFill();
  BackgroundFill(const BackgroundFill&) = delete;
  BackgroundFill& operator=(const BackgroundFill&) = delete;

  void Cancel();
  bool Finished() const { return finished_.load(); }
  // The job ended by Cancelled.
  bool WasCancelled() const { return finished_.load() && was_cancelled_; }
  Progress progress() const;
  // Waits for the job to end; rethrows its error (a cancelled job has none).
  void Wait();
  // Waits (up to the time-out) until at least `rows` rows are committed or the job has ended;
  // true when one of them happened.
  bool WaitForRows(std::int64_t rows, int timeout_ms);

  // For tests: a fill started while holding is on waits at each checkpoint until stepped, so
  // a test can look at a window between two chunks.
  static void HoldNewFills(bool on);
  // Lets a held fill run to its next checkpoint (or, with `release`, to its end).
  void Step(bool release = false);
  // Waits (up to the time-out) until a held fill stands at a checkpoint; true when it does.
  bool WaitUntilHeld(int timeout_ms = 5000);

 private:
  void Run(Job job);
  void Checkpoint(const Progress& progress);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Progress progress_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  bool was_cancelled_ = false;
  std::exception_ptr error_;
  bool held_ = false;
  bool waiting_at_checkpoint_ = false;
  int steps_ = 0;
  std::thread thread_;
  static std::atomic<bool> hold_new_fills_;
};

}  // namespace duvo

#endif  // DUVO_CORE_BACKGROUND_FILL_H_
