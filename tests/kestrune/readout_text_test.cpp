// The two readouts' string callbacks of the loaded module, called through their records with
// host buffers of exactly text_length bytes that end at a no-access page.
#include <string>

#include "tests/kestrune/kestrune_elements.h"
#include "tests/kestrune/rounding_mode.h"
#include "tests/support/double_bits.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/module_snapshot.h"

namespace {

using namespace std::string_literals;

// Makes a buffer's bytes readable in a failure message: terminators show as \x00 and bytes the
// readout never wrote as \xa5, the fill pattern.
std::string printable(const std::string& bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    if (c >= 32 && c < 127)
      text += c;
    else {
      char hex[8];
      // Without the cast a negative char would be sign-extended and print as ffffffa5 instead of
      // a5.
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      text += hex;
    }
  }
  return text + "\"";
}

// One input and the full contents both buffers must then have. The left field has four characters
// before its terminator and the right one five, and a minus sign uses up one of them, so the
// limits are 9999 and -999 on the left, 99999 and -9999 on the right.
struct ReadoutCase {
  double value;
  std::string left;   // all 5 bytes of the left buffer
  std::string right;  // all 6 bytes of the right buffer
};

// Every case under every rounding mode: the text is the value truncated toward zero, and a value
// beyond a field shows that field's limit. A NaN fills the field with dashes.
const ReadoutCase readout_cases[] = {
    {5.0, "   5\0"s, "    5\0"s},
    {-0.7, "   0\0"s, "    0\0"s},
    {-0.0, "   0\0"s, "    0\0"s},
    {87.9, "  87\0"s, "   87\0"s},
    {-12.3, " -12\0"s, "  -12\0"s},
    {12.75, "  12\0"s, "   12\0"s},
    {9999.9, "9999\0"s, " 9999\0"s},
    {-999.0, "-999\0"s, " -999\0"s},
    {-999.9, "-999\0"s, " -999\0"s},
    {99999.9, "9999\0"s, "99999\0"s},
    {-9999.0, "-999\0"s, "-9999\0"s},
    // Wider than the left field, or than both.
    {10000.0, "9999\0"s, "10000\0"s},
    {-1000.0, "-999\0"s, "-1000\0"s},
    {12345.0, "9999\0"s, "12345\0"s},
    {-10000.0, "-999\0"s, "-9999\0"s},
    {100000.0, "9999\0"s, "99999\0"s},
    {1e12, "9999\0"s, "99999\0"s},
    {-1e12, "-999\0"s, "-9999\0"s},
    {2147483647.0, "9999\0"s, "99999\0"s},
    {2147483648.0, "9999\0"s, "99999\0"s},
    {-2147483648.0, "-999\0"s, "-9999\0"s},
    {-2147483649.0, "-999\0"s, "-9999\0"s},
    {infinity, "9999\0"s, "99999\0"s},
    {-infinity, "-999\0"s, "-9999\0"s},
    {quiet_nan, "----\0"s, "-----\0"s},
    {-quiet_nan, "----\0"s, "-----\0"s},
};

class ReadoutText : public KestruneElements {
 protected:
  void SetUp() override {
    KestruneElements::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function; going on would use
    // readout pointers that are still null.
    if (HasFatalFailure()) return;
    // The expected texts are written for exactly these lengths, so another length must stop the
    // test before any buffer is made.
    ASSERT_EQ(left_readout->text_length, 5u);
    ASSERT_EQ(right_readout->text_length, 6u);
    left_buffer = std::make_unique<GuardedBuffer>(left_readout->text_length);
    right_buffer = std::make_unique<GuardedBuffer>(right_readout->text_length);
    // The callbacks write through the address in their record, so from here on their output lands
    // in the guarded buffers.
    left_readout->text_buffer = left_buffer->data();
    right_readout->text_buffer = right_buffer->data();
  }

  // The module's records hold only raw addresses into these buffers, so the buffers must live for
  // as long as a readout may be called.
  std::unique_ptr<GuardedBuffer> left_buffer;
  std::unique_ptr<GuardedBuffer> right_buffer;
};

TEST_F(ReadoutText, RoundingModesTakeEffectOnTheFpu) {
  // Without this the rounding-mode cases below could pass with a mode that never took effect.
  const double probes[] = {2.5, -2.5, 2.7};
  // Rows are indexed by the mode's enum value: to nearest, down, up, toward zero. To nearest sends
  // the tie 2.5 to the even 2. The three probes together tell all four modes apart; 2.7 separates
  // to nearest (3) from toward zero (2), which agree on both ties.
  const double expected[][3] = {{2.0, -2.0, 3.0}, {2.0, -3.0, 2.0}, {3.0, -2.0, 3.0}, {2.0, -2.0, 2.0}};
  for (RoundingMode mode : all_rounding_modes) {
    double rounded[3];
    {
      // The inner block ends the scope before the comparisons, so that only the rounding itself
      // runs under the mode.
      RoundingModeScope scope(mode);
      for (int i = 0; i < 3; ++i) rounded[i] = fpu_round(probes[i]);
    }
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(rounded[i], expected[static_cast<int>(mode)][i])
          << probes[i] << " rounded " << rounding_mode_name(mode);
  }
}

TEST_F(ReadoutText, EachReadoutWritesItsFieldExactlyUnderEveryRoundingMode) {
  for (RoundingMode mode : all_rounding_modes) {
    for (const ReadoutCase& c : readout_cases) {
      // Refilling keeps the text of the previous case from passing as this one's, and restores the
      // bytes in front that front_untouched checks.
      left_buffer->fill(GuardedBuffer::pattern);
      right_buffer->fill(GuardedBuffer::pattern);
      // Taken after the records were pointed at the buffers, so that only changes made by the two
      // calls can show up.
      const ModuleSnapshot snapshot(*module);
      double left_result, right_result;
      std::string left_after_left_call;
      {
        RoundingModeScope scope(mode);
        left_result = left_readout->string_callback(c.value);
        // Despite the variable's name these are the right buffer's bytes. They must be read
        // between the two calls, because the right readout then overwrites them.
        left_after_left_call = right_buffer->bytes();
        right_result = right_readout->string_callback(c.value);
      }
      const std::string what = describe_double(c.value) + " rounding " + rounding_mode_name(mode);
      // All five bytes are compared, terminator included, so an unterminated text fails too.
      EXPECT_EQ(left_buffer->bytes(), c.left) << "left readout for " << what << ": expected " << printable(c.left)
                                              << ", got " << printable(left_buffer->bytes());
      EXPECT_EQ(right_buffer->bytes(), c.right) << "right readout for " << what << ": expected " << printable(c.right)
                                                << ", got " << printable(right_buffer->bytes());
      EXPECT_TRUE(left_buffer->front_untouched()) << "left readout wrote in front of its buffer for " << what;
      EXPECT_TRUE(right_buffer->front_untouched()) << "right readout wrote in front of its buffer for " << what;
      EXPECT_EQ(left_after_left_call, std::string(6, static_cast<char>(GuardedBuffer::pattern)))
          << "the left readout wrote into the right readout's buffer for " << what;
      // Comparing bits is stricter than ==, which takes -0.0 for 0.0 and finds a NaN unequal even
      // to itself.
      EXPECT_EQ(bits_of(left_result), bits_of(c.value))
          << "left readout returned " << describe_double(left_result) << " for " << what;
      EXPECT_EQ(bits_of(right_result), bits_of(c.value))
          << "right readout returned " << describe_double(right_result) << " for " << what;
      // An empty difference means that the module's data is the same before and after both calls.
      EXPECT_EQ(ModuleSnapshot::difference(snapshot, ModuleSnapshot(*module)), "")
          << "a readout changed the module's data for " << what;
    }
  }
}

TEST_F(ReadoutText, RightReadoutLeavesTheLeftBufferAlone) {
  left_buffer->fill(GuardedBuffer::pattern);
  // The values take in a short text, both limits of the right field and the dashes of a NaN. The
  // left readout is never called, so its buffer must still hold the pattern.
  for (double value : {5.0, -9999.0, 99999.9, quiet_nan}) right_readout->string_callback(value);
  EXPECT_EQ(left_buffer->bytes(), std::string(5, static_cast<char>(GuardedBuffer::pattern)));
}

TEST_F(ReadoutText, ArgumentIsReturnedAsReceived) {
  // These are the values a conversion on the way through would alter: a negative zero, numbers far
  // outside the integer range, the smallest denormal, and NaNs whose payload bits must survive.
  const double values[] = {12.75,
                           -12.3,
                           -0.0,
                           0.9999,
                           1e300,
                           -1e-300,
                           5e-324,
                           infinity,
                           -infinity,
                           quiet_nan,
                           double_from_bits(0x7FF8000000000123ull),
                           double_from_bits(0xFFFC0000DEADBEEFull)};
  for (double value : values) {
    const double left = left_readout->string_callback(value);
    const double right = right_readout->string_callback(value);
    EXPECT_EQ(bits_of(left), bits_of(value))
        << "left readout: given " << describe_double(value) << ", returned " << describe_double(left);
    EXPECT_EQ(bits_of(right), bits_of(value))
        << "right readout: given " << describe_double(value) << ", returned " << describe_double(right);
  }
}

TEST_F(ReadoutText, ANewBufferAddressIsUsedAtTheNextCall) {
  GuardedBuffer second_left(5), second_right(6);
  // The first calls leave known text in the fixture's buffers. A readout that remembered its first
  // address would overwrite that text and leave the second buffer unwritten, and the checks below
  // catch both.
  left_readout->string_callback(87.9);
  right_readout->string_callback(-12.3);
  left_readout->text_buffer = second_left.data();
  right_readout->text_buffer = second_right.data();
  left_readout->string_callback(5.0);
  right_readout->string_callback(99999.9);
  EXPECT_EQ(second_left.bytes(), "   5\0"s) << printable(second_left.bytes());
  EXPECT_EQ(second_right.bytes(), "99999\0"s) << printable(second_right.bytes());
  EXPECT_EQ(left_buffer->bytes(), "  87\0"s) << "the first left buffer must keep the earlier text";
  EXPECT_EQ(right_buffer->bytes(), "  -12\0"s) << "the first right buffer must keep the earlier text";
}

}  // namespace
