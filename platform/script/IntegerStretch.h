// The integer road of the dispatch loop: from a loop's backward jump on, it
// runs the instructions a counting loop is made of (locals added, stepped
// and compared, jumps, pushes of integer results) for as long as their
// values are integers, and hands everything else back. It calls nothing and
// throws nothing, so the few values it works on stay in processor registers,
// where the dispatch loop, which can call out from almost every handler,
// keeps them on the stack. Internal to the interpreter; the dispatch loop
// calls it on the thread running the script.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/script/Code.h"

namespace cscript {

struct StretchEnd {
  const Instr* pc;  // the first instruction not run
  Variant* sp;
};

// Runs from pc on within frame (sp the top of its value stack) until an
// instruction it does not take, or takes only for integer values that it
// finds of another type, and returns before running it. Each result is the
// one the dispatch loop's own handler gives. Statement starts are not looked
// at: the caller enters only while neither a stop nor the line hook is
// wanted, nothing on this road can change that but another thread, and every
// backward jump is handed back once attention (the interpreter's stop request
// and line hook bits) is not zero, so a request is seen within one turn of a
// loop and the dispatch loop answers it at the same statements as ever.
// Never inlined: inside the dispatch loop its values would go back to the
// stack.
[[gnu::noinline]] StretchEnd RunIntegerStretch(const Instr* pc, Variant* sp, Frame& frame,
                             const std::atomic<std::uint8_t>& attention);

}  // namespace cscript
