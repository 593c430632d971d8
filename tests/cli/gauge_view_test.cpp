// A gauge view's drawer holds references into the view's own decoded records, so a view must
// stay where it was made: a copy or a move would leave the drawer reading the records it left.
#include "bench/view/gauge_view.h"

#include <type_traits>

static_assert(!std::is_copy_constructible_v<bench::cli::GaugeView> &&
              !std::is_copy_assignable_v<bench::cli::GaugeView>);
static_assert(!std::is_move_constructible_v<bench::cli::GaugeView> &&
              !std::is_move_assignable_v<bench::cli::GaugeView>);
