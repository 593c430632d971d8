// The three value callbacks of the loaded module, reached through the records that name them:
// the pitch ladder's y_callback, the readouts' first callback and the heading tape's x_callback.
#include "tests/kestrune/kestrune_elements.h"
#include "tests/support/value_callback_cases.h"

namespace {

using ValueCallbacks = KestruneElements;

TEST_F(ValueCallbacks, PitchClampHoldsTheLadderWithinPlusMinus43) {
  check_value_callback(*module, "pitch_clamp", pitch_ladder->y_callback, &pitch_ladder->y_variable,
                       {
                           {43.0, 43.0},
                           {43.5, 43.0},
                           {42.999, 42.999},
                           {12.5, 12.5},
                           {0.0, 0.0},
                           {-0.0, -0.0},
                           {-43.0, -43.0},
                           {-43.000001, -43.0},
                           {-90.0, -43.0},
                           {infinity, 43.0},
                           {-infinity, -43.0},
                           {quiet_nan, -43.0},  // a NaN fails "above 43" and is taken by the lower limit
                           {-quiet_nan, -43.0},
                       });
}

TEST_F(ValueCallbacks, HeadingTapeValueIs360MinusTheHeadingAndZeroOutside) {
  check_value_callback(*module, "heading_tape_value", heading_tape->x_callback, &heading_tape->x_variable,
                       {
                           {0.0, 360.0},
                           {-0.0, 360.0},
                           {90.0, 270.0},
                           {180.25, 179.75},
                           {0.1, 360.0 - 0.1},
                           {359.0, 1.0},
                           {360.0, 0.0},
                           {-0.5, 0.0},   // r = 360.5
                           {360.5, 0.0},  // r = -0.5
                           {720.0, 0.0},
                           // 360 + 1e-14 rounds to 360.0 as a double; kept in x87 extended precision it
                           // would compare above 360 and give 0.0.
                           {-1e-14, 360.0},
                           {infinity, 0.0},
                           {-infinity, 0.0},
                           {quiet_nan, 0.0},
                       });
}

TEST_F(ValueCallbacks, ReadoutValueReturnsTheSampledValueUnchanged) {
  const std::vector<ValueCase> cases = {
      {12.75, 12.75},
      {-0.0, -0.0},
      {-12.3, -12.3},
      {1e300, 1e300},
      {5e-324, 5e-324},
      {infinity, infinity},
      {-infinity, -infinity},
      {quiet_nan, quiet_nan},
      {double_from_bits(0xFFF80000DEADBEEFull), double_from_bits(0xFFF80000DEADBEEFull)},
  };
  check_value_callback(*module, "readout_value (left)", left_readout->callbacks[0], &left_readout->variables[0], cases);
  check_value_callback(*module, "readout_value (right)", right_readout->callbacks[0], &right_readout->variables[0],
                       cases);
}

}  // namespace
