/*
 * Pins the sizes of LFPOINT and LFRECT when compiling.
 */
#include "PlximTypes.h"

static_assert(sizeof(LFPOINT) == 16, "LFPOINT is two doubles");
static_assert(sizeof(LFRECT) == 32, "LFRECT is four doubles");
