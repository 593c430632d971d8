#pragma once
// The line protocol between the bench and its gauge host process. Every message is one line of
// words separated by single spaces; doubles travel as the 16 hex digits of their 64 bits, so that
// values cross bit for bit (a NaN keeps its payload), and texts and names travel as hex bytes,
// so that no character of a module's can break a line.
//
// The host, once the gauge is installed:      gauge NAME / element I KIND PATH / cell NAME /
//                                              error TEXT / ready        (or: fail TEXT)
// The bench:  set TOKEN BITS   clear   named NAME VALUE   step   kill
// Answers:    step  -> flags I WORD / value I J SAMPLED SHOWN / text I TEXT / cell NAME VALUE /
//                      error TEXT / done
//             named -> done (or: fail TEXT)         kill -> error TEXT... / bye
// Whenever module code crashes or overruns its time the host writes "crash TEXT" or
// "hang TEXT" and ends. Both ends spell the words through the constants below, and the bench
// reads every line strictly: an unknown word, a missing or extra word or a malformed number
// fails the request.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench::protocol {

// The words that open a line.
namespace word {
// The host, once the gauge is installed, and after a step or a kill.
inline constexpr std::string_view gauge = "gauge", element = "element", cell = "cell", error = "error", ready = "ready",
                                  flags = "flags", value = "value", text = "text", done = "done", bye = "bye";
// The host's last word: a request refused, module code crashed or hung.
inline constexpr std::string_view fail = "fail", crash = "crash", hang = "hang";
// The bench's requests.
inline constexpr std::string_view set = "set", clear = "clear", named = "named", step = "step", kill = "kill";
}  // namespace word

// The host's options, before the module's file: how messages name the module, the longest one call
// into module code may run, the argument handed to the gauge's install, and the calling
// contract's check mode instead of a gauge's run.
namespace option {
inline constexpr std::string_view name = "--name", timeout_ms = "--timeout-ms", install_arg = "--install-arg",
                                  check = "--check";
}  // namespace option

// The times allowed. Every call into module code may take call_time_limit, after which the host
// reports a hang; the bench allows each request that much more than the calls it makes, for the
// host's own work and the pipe; a host may take the start limit to start and install the gauge
// (Wine may first have to make its prefix).
inline constexpr std::chrono::milliseconds call_time_limit{5000};
inline constexpr std::chrono::milliseconds reply_margin{2000};
inline constexpr std::chrono::milliseconds native_start_limit{10000};
inline constexpr std::chrono::milliseconds wine_start_limit{180000};
// How long a host that failed may take to say why (its last word) and end, and a host that was
// told to kill its gauge to end once it has said bye.
inline constexpr std::chrono::milliseconds last_word_limit{500};
inline constexpr std::chrono::milliseconds end_limit{2000};

// The most named cells the bench keeps of a gauge.
inline constexpr size_t max_named_cells = 256;

// The longest line the bench reads from a host: far more than any report (names and texts are
// at most a few hundred bytes, as hex), far less than a module flooding its output could send.
inline constexpr size_t max_line_length = 64 * 1024;

// An element's image flags: exactly eight hex digits.
std::string flags_word(uint32_t flags);
std::optional<uint32_t> flags_from_word(std::string_view word);

std::string double_bits(double value);
std::optional<double> double_from_bits(std::string_view hex);

std::string hex_bytes(std::string_view bytes);
std::optional<std::string> bytes_from_hex(std::string_view hex);

// A whole number in decimal, or nothing if the word is not one within the range.
std::optional<int64_t> whole_number(std::string_view word, int64_t low, int64_t high);

// The words of a line, split at single spaces; a trailing carriage return is dropped.
std::vector<std::string_view> words(std::string_view line);

}  // namespace bench::protocol
