#pragma once
// The two readout records, defined with the gauge's other records; each readout's string
// callback reaches its own element's text buffer through them.
#include "panel/string_element.h"

extern StringElement left_readout;
extern StringElement right_readout;
