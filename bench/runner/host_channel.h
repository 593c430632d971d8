#pragma once
// The gauge host's ends of its pipes: lines read from standard input, whole messages written to
// standard output with one system call each, so that nothing waits in a buffer when module code
// brings the process down.
#include <optional>
#include <string>

namespace bench::host_channel {

// Puts standard input and output into binary mode (win32) so that no byte is translated.
void open();
// The next line without its end, or nothing at the end of input.
std::optional<std::string> read_line();
// Writes every byte, retrying short writes; false if the reader has gone.
bool write_all(const char* data, size_t size);
inline bool write_all(const std::string& text) { return write_all(text.data(), text.size()); }

}  // namespace bench::host_channel
