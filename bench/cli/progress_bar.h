#pragma once
// A progress bar on stderr for long renders, shown only when stderr is a terminal.
#include <string>

namespace bench::cli {

class ProgressBar {
 public:
  ProgressBar(std::string what, int total);
  ~ProgressBar();
  void advance();
  void finish();

 private:
  void show() const;
  std::string what_;
  int total_;
  int done_ = 0;
  bool active_;
  bool finished_ = false;
};

}  // namespace bench::cli
