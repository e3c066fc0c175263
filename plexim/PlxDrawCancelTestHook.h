// For tests only: holds drawings on worker threads at their checkpoints, to look at what the
// program does while a drawing is part way (between two parts, or inside a read of pixels).
#pragma once

#include "PlxDrawCancel.h"

namespace PlxDrawCancel {

// While held, a drawing with a flag waits at each checkpoint (once `pass` more checkpoints went
// by) until the hold is released, its owner cancels it or waits for its end.
inline void Hold(bool on, int pass = 0) {
    testhook::pass = pass;
    testhook::hold = on;
}
// The waits at a held checkpoint begun so far.
inline int Held() { return testhook::held.load(); }
// While held, a drawing with a flag waits inside its next read of pixels, with the store held,
// until the hold is released, its owner cancels it or waits for its end.
inline void HoldInRead(bool on) { testhook::holdRead = on; }
// The waits inside a read begun so far.
inline int HeldInRead() { return testhook::heldRead.load(); }
// The drawings waiting inside a read now.
inline int WaitingInRead() { return testhook::inRead.load(); }

} // namespace PlxDrawCancel
