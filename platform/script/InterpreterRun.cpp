// The call and frame machinery of the interpreter: the value stack, the
// activation of a script function and the unwinding of its frames when an
// error passes through them or a try handler takes it.
#include "platform/script/Interpreter.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/script/Code.h"
#include "platform/script/Operations.h"

namespace cscript {

namespace {

// The highest slot the innermost frame may use: its locals and its whole expression stack, or the
// stack pointer when that lies higher. Clearing up to this bound also releases temporaries above
// sp.
Variant* TopBound(ExecState& st) {
  if (st.frames.empty()) return st.sp;
  const Frame& f = st.frames.back();
  Variant* b = f.base + f.fn->numSlots + f.fn->maxStack;
  return std::max(b, st.sp);
}

// Assigns empty Variants instead of destroying, so the slots stay constructed for reuse and only
// lose what they held.
void ClearRange(Variant* from, Variant* to) {
  for (Variant* p = from; p < to; ++p) *p = Variant();
}

}  // namespace

// The pc has already moved past the instruction that ran, hence the minus one. upper_bound finds
// the first entry starting after that index and the step back gives the last one at or before it;
// with no such entry, the function's own position is used.
void PositionAt(const Function& fn, const Instr* pc, int& line, int& col) {
  auto index = static_cast<std::int32_t>(pc - fn.code.data()) - 1;
  auto it = std::upper_bound(fn.positions.begin(), fn.positions.end(), index,
                             [](std::int32_t v, const PosEntry& e) { return v < e.pc; });
  if (it == fn.positions.begin()) {
    line = fn.line;
    col = fn.col;
    return;
  }
  --it;
  line = it->line;
  col = it->col;
}

// The stack is raw memory: only the slots below ready are constructed, and Grow constructs more on
// demand.
ExecState::ExecState(std::size_t slots, std::size_t depth)
    : stack(static_cast<Variant*>(::operator new(slots * sizeof(Variant)))),
      capacity(slots),
      ready(stack),
      sp(stack) {
  try {
    frames.reserve(depth + 4);
  } catch (...) {
    ::operator delete(stack);  // the destructor does not run for a throwing constructor
    throw;
  }
}

// Only the constructed prefix is destroyed, matching what Grow built.
ExecState::~ExecState() {
  std::destroy(stack, ready);
  ::operator delete(stack);
}

// Returns false only when top lies beyond the allocation. The slots constructed run to top plus a
// step or to the end. With 16-byte slots the step is 256: asking for top = ready + 10 constructs
// 266 slots.
bool ExecState::Grow(const Variant* top) {
  Variant* const end = stack + capacity;
  if (top > end) return false;
  // A page's worth of slots more than asked for, so that growing is rare.
  constexpr std::size_t kStep = 4096 / sizeof(Variant);
  Variant* const target = static_cast<std::size_t>(end - top) > kStep ? const_cast<Variant*>(top) + kStep : end;
  for (; ready < target; ++ready) new (ready) Variant();
  return true;
}

// Runs fn on the value stack above sp and, on any exit, restores sp, frames and handlers to what
// they were on entry.
Variant Interpreter::Run(ExecState& st, const Function* fn, std::span<const Variant> args) {
  const std::size_t baseFrame = st.frames.size();
  const std::size_t baseHandlers = st.handlers.size();
  Variant* const entrySp = st.sp;
  if (baseFrame >= static_cast<std::size_t>(st.maxDepth) || !st.Reserve(entrySp + fn->numSlots + fn->maxStack + 1))
    throw ScriptError("Stack overflow");
  const std::size_t n = fn->paramTypes.size();
  try {
    for (std::size_t i = 0; i < n; ++i) {
      // A missing argument takes its default, and every declared parameter is converted to its
      // type.
      entrySp[i] = i < args.size() ? args[i] : fn->defaults[i];
      ops::Convert(entrySp[i], static_cast<std::int32_t>(fn->paramTypes[i]));
    }
    // Evaluate passes the held frame's locals as arguments of its function.
    for (std::size_t i = n; i < args.size() && i < static_cast<std::size_t>(fn->numSlots); ++i) entrySp[i] = args[i];
  } catch (...) {
    ClearRange(entrySp, entrySp + fn->numSlots);
    throw;
  }
  // The new frame's locals start at the entry sp, so the arguments just written become its first
  // slots.
  st.frames.push_back(Frame{fn, fn->code.data(), entrySp, -1});
  st.sp = entrySp + fn->numSlots;
  auto unwind = [&] {
    ClearRange(entrySp, TopBound(st));
    st.frames.resize(baseFrame);
    st.handlers.resize(baseHandlers);
    st.sp = entrySp;
  };
  for (;;) {
    try {
      return Dispatch(st, baseFrame);
    } catch (const TerminateSignal&) {
      unwind();
      throw;
    } catch (const std::exception& e) {
      // Only handlers pushed during this run may take the error. Earlier ones belong to callers
      // and are reached when the rethrow gets there.
      if (st.handlers.size() > baseHandlers) {
        TryHandler h = st.handlers.back();
        st.handlers.pop_back();
        ClearRange(h.sp, TopBound(st));
        st.frames.resize(h.frame + 1);
        st.frames.back().pc = h.target;
        st.sp = h.sp;
        st.exceptionText = ErrorValue(e);
        st.exception = std::current_exception();
        st.errorRecorded = false;
        continue;
      }
      // Set once, so that enclosing runs the error passes through keep the innermost position.
      if (!st.errorRecorded) {
        const Frame& top = st.frames.back();
        int line, col;
        PositionAt(*top.fn, top.pc, line, col);
        SetErrorText(ErrorValue(e), line, col);
        st.errorRecorded = true;
      }
      unwind();
      throw;
    } catch (...) {
      unwind();
      throw;
    }
  }
}

}  // namespace cscript
