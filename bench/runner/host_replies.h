#pragma once
// The bench's reading of what a gauge host says, apart from the pipe it comes through. Module code
// runs in the host and can write to the channel itself, so every line is untrusted: each is read
// strictly against the request it answers and what the host reported before (indices below the
// counts it gave, one report per element, variable and cell, only known kinds, texts only for
// elements that show one), and what is kept of a reply stays bounded whatever the host sends.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/file/sampled_values.h"

namespace bench {

// A line the protocol does not allow where it came, with what was wrong with it; the caller
// ends the host.
class MalformedReply : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RemoteElement {
  int32_t kind = 0;
  std::string path;
};

struct RemoteValue {
  size_t element = 0;   // index in walk order
  size_t variable = 0;  // index among the variables of that element's kind
  SampledVariable value;
};

// What the host reported after one step.
struct RemoteFrame {
  std::vector<uint32_t> image_flags;    // by element index
  std::vector<RemoteValue> values;      // every variable sampled (token other than 0)
  std::map<size_t, std::string> texts;  // string elements' texts, by element index
  std::map<std::string, int32_t> named_cells;
};

// Service errors the host reported: the first few kept, the rest counted.
struct ReportedErrors {
  static constexpr size_t kept = 16;
  std::vector<std::string> first;
  size_t count = 0;
  void add(std::string text);
  bool empty() const { return count == 0; }
};

// The host's last word, which ends it: a request refused, module code crashed or hung.
struct LastWord {
  enum class Kind { refused, crashed, hung } kind;
  std::string text;  // as the host sent it, decoded where it could be
};
std::optional<LastWord> last_word(std::string_view line);

// What the host says from its start to "ready".
class InstallReader {
 public:
  // Reads one line; true once the report is complete. Throws MalformedReply.
  bool read(std::string_view line);

  std::string gauge_name;
  std::vector<RemoteElement> elements;
  std::vector<std::string> named_cells;
  ReportedErrors errors;

 private:
  bool named_ = false;
};

// The reply to a step, up to "done", for the elements and cells the install reported.
class StepReader {
 public:
  StepReader(const std::vector<RemoteElement>& elements, const std::vector<std::string>& named_cells);
  bool read(std::string_view line);

  RemoteFrame frame;
  ReportedErrors errors;

 private:
  size_t element_index(std::string_view word) const;
  const std::vector<RemoteElement>& elements_;
  const std::vector<std::string>& named_cells_;
  std::vector<bool> flags_seen_;
  std::vector<uint32_t> values_seen_;  // a bit per variable of each element
};

// The reply to a kill, up to "bye".
class KillReader {
 public:
  bool read(std::string_view line);
  ReportedErrors errors;
};

// The reply to a named cell's write: "done" alone.
class NamedReader {
 public:
  bool read(std::string_view line);
};

}  // namespace bench
