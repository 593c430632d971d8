#pragma once
// What module code the bench runs at this moment (a gauge routine, or a callback with its element
// and variable), kept in plain words so that a crash or hang handler can name it without
// allocating. Set for the length of one call by RunningScope.
namespace bench {

struct RunningCode {
  const char* volatile routine = nullptr;  // "gauge_update", "value callback", ...
  const char* volatile element = nullptr;  // a callback's element path
  const char* volatile role = nullptr;     // a callback's variable ("variable", "x", ...)
};

// The one record of what runs; read by the gauge host's crash and hang reports.
RunningCode& running_code();

class RunningScope {
 public:
  explicit RunningScope(const char* routine, const char* element = nullptr, const char* role = nullptr)
      : saved_routine_(running_code().routine),
        saved_element_(running_code().element),
        saved_role_(running_code().role) {
    running_code().routine = routine;
    running_code().element = element;
    running_code().role = role;
  }
  ~RunningScope() {
    running_code().routine = saved_routine_;
    running_code().element = saved_element_;
    running_code().role = saved_role_;
  }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  const char* saved_routine_;
  const char* saved_element_;
  const char* saved_role_;
};

}  // namespace bench
