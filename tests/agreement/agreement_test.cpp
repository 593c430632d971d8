// The win32 build, as it ships, against the native build of the same sources: in every state of
// the table, the .dll run by the bench's host under Wine and the .so run by the native host give
// bit-identical sampled and shown values, the same texts, image flags and named cells. A
// mismatch names the gauge, the element, the state and both values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "bench/runner/remote_gauge.h"
#include "bench/view/gauge_view.h"

#include "tests/agreement/gauge_states.h"
#include "tests/support/test_paths.h"

namespace {

using namespace bench;

// Bit 51, the top mantissa bit, is what separates a quiet NaN from a signalling one. Loading a
// signalling NaN into an x87 register and storing it again sets the bit, while an SSE move leaves
// it alone, so the two builds may differ in it without disagreeing.
constexpr uint64_t quiet_bit = 0x0008000000000000ull;

// Comparing bits instead of values lets a NaN match an identical NaN and keeps 0.0 apart from
// -0.0; the == operator would do the opposite in both cases.
uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Seventeen significant digits identify a finite double exactly; the hex bits also tell apart NaNs
// that print alike. The longest result, 45 characters and the terminator, fits the buffer.
std::string shown_double(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", v, static_cast<unsigned long long>(bits_of(v)));
  return text;
}

// Members are built in declaration order and destroyed in reverse, so each opened file exists
// before the gauge constructed from it and outlives it. Keep the files declared first.
struct RunningPair {
  OpenedModule win32_file, native_file;
  RemoteGauge win32, native;
  RunningPair(const std::string& win32_path, const std::string& native_path)
      : win32_file(win32_path), native_file(native_path), win32(win32_file), native(native_file) {}
};

// Sets all inputs before the step, so the returned frame belongs to this state. The same gauge is
// stepped through the whole list without being reopened, so both builds must receive the same
// states in the same order.
const RemoteFrame& step_in(RemoteGauge& gauge, const GaugeState& state) {
  gauge.set_variables(state.variables);
  for (const auto& [name, value] : state.named) gauge.set_named(name, value);
  return gauge.step();
}

// Every difference between the two frames, one line each.
std::vector<std::string> differences(const GaugeStates& gauge, const GaugeState& state, const RemoteGauge& elements,
                                     const RemoteFrame& dll, const RemoteFrame& so) {
  std::vector<std::string> found;
  const std::string where = gauge.module + ", state " + state.label + ": ";
  const auto element = [&](size_t i) { return "element " + elements.elements().at(i).path; };
  for (size_t i = 0; i < dll.image_flags.size() && i < so.image_flags.size(); ++i)
    if (dll.image_flags[i] != so.image_flags[i])
      found.push_back(where + element(i) + " image flags: .dll " + std::to_string(dll.image_flags[i]) + ", .so " +
                      std::to_string(so.image_flags[i]));
  // A difference in count is reported, but the loop below still compares the part both lists
  // share.
  if (dll.values.size() != so.values.size())
    found.push_back(where + std::to_string(dll.values.size()) + " values sampled by the .dll, " +
                    std::to_string(so.values.size()) + " by the .so");
  for (size_t k = 0; k < dll.values.size() && k < so.values.size(); ++k) {
    const RemoteValue& a = dll.values[k];
    const RemoteValue& b = so.values[k];
    const std::string name = where + element(a.element) + " variable " + std::to_string(a.variable);
    // Values are paired by their place in the list. If the two entries belong to different
    // variables, comparing their numbers would mean nothing, so the mismatch is reported and the
    // pair skipped.
    if (a.element != b.element || a.variable != b.variable) {
      found.push_back(name + ": the .so reports element " + std::to_string(b.element) + " variable " +
                      std::to_string(b.variable));
      continue;
    }
    // The mask is ORed into both sides, so 0x7FF0000000000001 and 0x7FF8000000000001 count as
    // equal in a signalling state. In other states the mask is 0 and every bit must match.
    const uint64_t mask = state.signalling_nan ? quiet_bit : 0;
    for (const auto& [what, x, y] :
         {std::tuple{"sampled", a.value.sampled, b.value.sampled}, std::tuple{"shown", a.value.shown, b.value.shown}})
      if ((bits_of(x) | mask) != (bits_of(y) | mask))
        found.push_back(name + " " + what + ": .dll " + shown_double(x) + ", .so " + shown_double(y));
  }
  if (dll.texts != so.texts)
    for (const auto& [i, text] : dll.texts)
      if (so.texts.count(i) == 0 || so.texts.at(i) != text)
        found.push_back(where + element(i) + " text: .dll \"" + text + "\", .so \"" +
                        (so.texts.count(i) ? so.texts.at(i) : "(none)") + "\"");
  if (dll.named_cells != so.named_cells) found.push_back(where + "the named cells differ");
  return found;
}

TEST(Win32AgreesWithNative, ValuesTextsAndFlagsInEveryState) {
  for (const GaugeStates& gauge : all_gauge_states()) {
    SCOPED_TRACE(gauge.module);
    RunningPair pair(std::string(WIN32_BUILD_DIR) + "/modules/" + gauge.win32_file,
                     test_paths::module_dir() + "/" + gauge.module + ".so");
    // The ASSERT checks from here on leave the whole test at the first failure, so later gauges
    // are not run. The comparison needs them: it uses the win32 element list to name the elements
    // of both frames.
    ASSERT_TRUE(pair.win32.runs_under_wine());
    ASSERT_EQ(pair.win32.gauge_name(), pair.native.gauge_name());
    ASSERT_EQ(pair.win32.elements().size(), pair.native.elements().size());
    for (size_t i = 0; i < pair.win32.elements().size(); ++i)
      ASSERT_EQ(pair.win32.elements()[i].path, pair.native.elements()[i].path);
    size_t compared = 0;
    for (const GaugeState& state : gauge.states) {
      // The frames are copied because step_in returns a reference into what the gauge owns.
      const RemoteFrame dll = step_in(pair.win32, state);
      const RemoteFrame so = step_in(pair.native, state);
      for (const std::string& d : differences(gauge, state, pair.win32, dll, so)) ADD_FAILURE() << d;
      compared += dll.values.size();
    }
    // Guards against a pass in which nothing was compared: the total over all states must be at
    // least the number of states. With an empty state list the unsigned subtraction wraps to the
    // largest size_t, so the check fails then too.
    EXPECT_GT(compared, gauge.states.size() - 1) << "every state samples at least one variable";
  }
}

// The first pixel that differs between two canvases of one size, and how many do.
std::string picture_difference(Canvas& dll, Canvas& so) {
  cairo_surface_t* a = dll.surface();
  cairo_surface_t* b = so.surface();
  // Cairo may still hold pending drawing; flushing both surfaces completes it before the pixels
  // are read directly from memory.
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
  if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b))
    return "the pictures differ in size";
  // A stride is the length of a row in bytes and can include padding, so each picture steps by its
  // own stride instead of by width times 4.
  const int stride_a = cairo_image_surface_get_stride(a), stride_b = cairo_image_surface_get_stride(b);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  size_t count = 0;
  std::string first;
  for (int y = 0; y < height; ++y) {
    // Each pixel is read as one 32-bit word, which requires surfaces in a 32-bit format.
    const auto* ra = reinterpret_cast<const uint32_t*>(pa + y * stride_a);
    const auto* rb = reinterpret_cast<const uint32_t*>(pb + y * stride_b);
    for (int x = 0; x < width; ++x) {
      if (ra[x] == rb[x]) continue;
      // True just for the first mismatch met, going row by row from the top; later ones are only
      // counted.
      if (count++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): .dll 0x%08X, .so 0x%08X", x, y, ra[x], rb[x]);
        first = text;
      }
    }
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first;
}

// Unlike the value comparison, this test uses the night setting. Pixels must match exactly, with
// no allowance for signalling NaNs, and an empty string from picture_difference means equality.
// EXPECT lets the remaining states run after a mismatch.
TEST(Win32AgreesWithNative, PicturesInEveryState) {
  for (const GaugeStates& gauge : all_gauge_states()) {
    SCOPED_TRACE(gauge.module);
    cli::GaugeView dll(std::string(WIN32_BUILD_DIR) + "/modules/" + gauge.win32_file);
    cli::GaugeView so(test_paths::module_dir() + "/" + gauge.module + ".so");
    ASSERT_TRUE(dll.runs_under_wine());
    for (const GaugeState& state : gauge.states) {
      const cli::GaugeSettings settings{state.variables, state.named, state.night};
      dll.apply(settings);
      so.apply(settings);
      dll.render(state.night);
      so.render(state.night);
      const std::string difference = picture_difference(dll.canvas(), so.canvas());
      EXPECT_EQ(difference, "") << gauge.module << ", state " << state.label;
    }
  }
}

}  // namespace
