// Times between the engine and the host: the engine keeps times as script
// numbers of milliseconds, the host as signed 64-bit counts (UTC since 1970
// unless a local-time conversion says otherwise).
#ifndef PLAYER_HOST_DATE_GLUE_H_
#define PLAYER_HOST_DATE_GLUE_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"

// The low 48 bits of the count become the integer part. A count with bit
// 47 set whose upper 32 bits (unsigned) are below 0xFFFF0000 is beyond what
// a number holds in the positive: +infinity.
FixedNumber TimeFromHost(int64_t count);
// The integer part, sign-extended; the fraction is dropped.
int64_t HostTimeFromNumber(const FixedNumber& time);

#endif  // PLAYER_HOST_DATE_GLUE_H_
