#pragma once
// The live view a server shows, which an editor replaces as the panel is edited: each request
// takes the view that stands when it comes, and a view that is replaced is closed, so that its
// event streams end and the pages that follow them ask for the new one.
#include <cstdint>
#include <memory>
#include <mutex>

#include "bench/serve/live_panel.h"

namespace bench::serve {

class LiveViewSlot {
 public:
  explicit LiveViewSlot(std::shared_ptr<LivePanel> view) : view_(std::move(view)) {}

  std::shared_ptr<LivePanel> current() const {
    std::lock_guard lock(mutex_);
    return view_;
  }
  // The view with its generation: one more for every view put in, so that a page knows when it
  // shows an old one.
  struct Held {
    std::shared_ptr<LivePanel> view;
    uint64_t generation = 0;
  };
  Held held() const {
    std::lock_guard lock(mutex_);
    return {view_, generation_};
  }
  void replace(std::shared_ptr<LivePanel> next) {
    std::shared_ptr<LivePanel> old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(view_, std::move(next));
      ++generation_;
    }
    old->close();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<LivePanel> view_;
  uint64_t generation_ = 1;
};

}  // namespace bench::serve
