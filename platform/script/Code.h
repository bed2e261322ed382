// The compact form a script compiles to: per function a vector of stack
// machine instructions whose operands are slot numbers and table indexes
// resolved at compile time. Internal to the interpreter.
#pragma once

#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/Declaration.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Variant.h"

namespace cscript {

enum class Op : std::uint8_t {
  PushK,     // a: constant index
  PushI,     // a: immediate integer
  PushE,     // Empty
  Pop,
  Dup,
  LdL,       // a: slot
  StL,       // a: slot, b: TypeKind to convert to
  LdG,       // a: global reference
  StG,       // a: global reference, b: TypeKind
  Idx,       // container, index -> element
  StIdxL,    // a: slot; index, value -> (sets element)
  StIdxG,    // a: global reference
  Add, Sub, Mul, Div, Mod, BAnd, BOr, BXor, Shl, Shr,
  Eq, Ne, Lt, Le, Gt, Ge,
  Neg, Not, BNot,
  Cast,      // b: TypeKind
  ToBool,
  Jmp,       // a: target
  Jf,        // a: target; pops
  Jt,        // a: target; pops
  Loop,      // a: target (backward jump: stop check, line hook re-arm)
  Call,      // a: function reference, b: argument count
  CallN,     // a: native reference, b: argument count
  Ret,       // returns the top of the stack
  RetE,      // returns Empty
  Try,       // a: catch target
  EndTry,
  Rethrow,
  ExMsg,     // pushes the message of the exception being handled
  Throw,     // pops the message
  NewArr,    // a: element count on the stack; b: 1 appends them to the array below them
  DeclArr,   // b: element TypeKind; size on the stack -> array 0..size-1
  IncL,      // a: slot, b: TypeKind (+1 in place)
  DecL,      // a: slot, b: TypeKind
  RedimL,    // a: slot, b: TypeKind; the local's value, high: redims the local (in place when that value is its own)
  // Fused forms of frequent sequences.
  LdL2,      // a: slot, b: slot: push both
  AddToL,    // a: slot, b: TypeKind: local += popped value (strings append in place)
  IdxL,      // a: slot: index -> element of the local array
  IdxG,      // a: global reference: index -> element
  JCmp,      // a: target, k: comparison; pops two, jumps when the comparison is false
  JCmpLK,    // a: target, b: slot, c: constant, k: comparison of local and constant
  JCmpLL,    // a: target, b: slot, c: slot, k: comparison of two locals
  LoopCmp,   // a: target, k: comparison; pops two, jumps back while it holds
  LoopCmpLK, // a: target, b: slot, c: constant, k: comparison
  LoopCmpLL, // a: target, b: slot, c: slot, k: comparison
  LoopT,     // a: target; pops, jumps back while true
  BinLK,     // k: binary Op, b: slot, c: constant: push local op constant
  BinLL,     // k: binary Op, b: slot, c: slot
  BinK,      // k: binary Op, c: constant: top = top op constant
  IncLoopLK, // a: target, b: slot, c: constant, k: comparison, t: TypeKind: ++local, jump back while it compares
  IncLoopLL, // a: target, b: slot, c: slot (the bound), k, t: the same against a local
  IdxLL,     // b: array slot, c: index slot: push the element
  StIdxLL,   // a: array slot, b: index slot; pops the value
  AddLToL,   // a: slot, b: TypeKind, c: slot: local a += local c (strings append in place)
  RedimG,    // a: global reference, b: TypeKind: RedimL of a global
  // left, right -> global a = left + right; a: global reference, b: TypeKind.
  // When left is the global's own string, it is appended to in place.
  AddStG,
  // index, left, right -> element = left + right of the array in local a
  // (AddStIdxL) or global a (AddStIdxG); in place like AddStG.
  AddStIdxL,
  AddStIdxG,
  Count      // not an instruction: the number of them; new ones go above
};

constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::Count);
// Every instruction in the order of Op, for the dispatch table of the interpreter.
#define CS_EVERY_OP(X) X(PushK) X(PushI) X(PushE) X(Pop) X(Dup) X(LdL) X(StL) X(LdG) X(StG) X(Idx) X(StIdxL) \
  X(StIdxG) X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(BAnd) X(BOr) X(BXor) X(Shl) X(Shr) X(Eq) X(Ne) X(Lt) X(Le) \
  X(Gt) X(Ge) X(Neg) X(Not) X(BNot) X(Cast) X(ToBool) X(Jmp) X(Jf) X(Jt) X(Loop) X(Call) X(CallN) X(Ret) \
  X(RetE) X(Try) X(EndTry) X(Rethrow) X(ExMsg) X(Throw) X(NewArr) X(DeclArr) X(IncL) X(DecL) X(RedimL) X(LdL2) \
  X(AddToL) X(IdxL) X(IdxG) X(JCmp) X(JCmpLK) X(JCmpLL) X(LoopCmp) X(LoopCmpLK) X(LoopCmpLL) X(LoopT) X(BinLK) \
  X(BinLL) X(BinK) X(IncLoopLK) X(IncLoopLL) X(IdxLL) X(StIdxLL) X(AddLToL) X(RedimG) X(AddStG) \
  X(AddStIdxL) X(AddStIdxG)
namespace detail {
#define CS_AS_OP(NAME) Op::NAME,
constexpr Op kEveryOp[] = {CS_EVERY_OP(CS_AS_OP)};
#undef CS_AS_OP
constexpr bool EveryOpInOrder() {
  for (std::size_t k = 0; k < std::size(kEveryOp); ++k)
    if (kEveryOp[k] != static_cast<Op>(k)) return false;
  return std::size(kEveryOp) == kOpCount;
}
}  // namespace detail
static_assert(detail::EveryOpInOrder(), "CS_EVERY_OP lists every instruction, in the order of Op");

// Comparison kinds of the fused jumps.
enum Cmp : std::uint8_t { CmpLt, CmpLe, CmpGt, CmpGe, CmpEq, CmpNe };

struct Instr {
  Op op;
  std::uint8_t k = 0;
  std::uint8_t line = 0;  // starts a statement
  std::uint8_t t = 0;     // TypeKind operand of fused loop steps
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
};

// From code index pc on, the code belongs to the statement at line:col.
struct PosEntry {
  std::int32_t pc;
  std::int32_t line;
  std::int32_t col;
};

struct Program;

struct LocalInfo {
  std::string key;  // name in capitals
  std::int32_t slot;
  std::int32_t startPc;
  std::int32_t endPc;
};

struct Function {
  std::string name;
  std::string key;
  std::string header;  // e.g. "int f(int a, int b = 0)"
  TypeKind result = TypeKind::Variant;
  std::vector<TypeKind> paramTypes;
  std::vector<Variant> defaults;  // Empty where none
  std::vector<bool> hasDefault;
  std::int32_t numSlots = 0;  // parameters + locals + temporaries
  std::int32_t maxStack = 0;  // operand stack above the slots
  std::vector<Instr> code;
  std::vector<LocalInfo> locals;
  std::vector<PosEntry> positions;
  Program* prog = nullptr;
  int line = 0, col = 0;
  bool needsParamConversion = false;
};

enum class Intrinsic : std::uint8_t { None, ExceptionMessage, VarArrayRedim };

struct NativeFunc {
  std::string upperName;
  std::string declaration;
  std::string category;
  std::string description;
  Declaration decl;
  Handler handler;
  Intrinsic intrinsic = Intrinsic::None;
};

struct VarCell {
  std::string name;
  std::string typeName;
  TypeKind type = TypeKind::Variant;
  Variant value;
  bool constant = false;
};

struct GlobalInfo {
  std::string name;
  TypeKind type;
};

struct Program {
  std::vector<std::unique_ptr<Function>> functions;  // [0]: initialisers and top-level blocks
  std::unordered_map<std::string, int> funcIndex;    // script functions by key
  std::vector<Variant> globals;                      // never resized after compiling
  std::vector<GlobalInfo> globalInfo;
  std::unordered_map<std::string, int> globalIndex;
  std::vector<Variant> consts;
  std::vector<Variant*> globalRefs;
  std::vector<TypeKind> globalRefTypes;
  std::vector<const Function*> funcRefs;
  std::vector<const NativeFunc*> nativeRefs;
  std::vector<std::shared_ptr<const void>> keepAlive;  // what the references point into
};

struct Frame {
  const Function* fn;
  const Instr* pc;  // resume point; after an error, just past the failing instruction
  Variant* base;
  int hookLine;     // line of the last hook call of this activation
};

// The statement position of the instruction before pc.
void PositionAt(const Function& fn, const Instr* pc, int& line, int& col);

struct TryHandler {
  std::size_t frame;
  const Instr* target;
  Variant* sp;
};

// The value stack of one thread of execution. Its memory is taken at once
// but its slots are made only as deep as a call first needs them: a script
// that never goes deep touches only the first pages, so starting is cheap.
struct ExecState {
  ExecState(std::size_t slots, std::size_t depth);
  ~ExecState();
  ExecState(const ExecState&) = delete;
  ExecState& operator=(const ExecState&) = delete;

  // Makes every slot below top usable; false when top lies beyond the stack.
  bool Reserve(const Variant* top) { return top <= ready || Grow(top); }
  bool Grow(const Variant* top);

  Variant* stack;
  std::size_t capacity;
  Variant* ready;  // slots below it are made
  Variant* sp;
  std::vector<Frame> frames;
  std::vector<TryHandler> handlers;
  Variant exceptionText;  // the message of the error being handled, as thrown
  std::exception_ptr exception;
  int maxDepth = Interpreter::kDefaultMaxCallDepth;
  bool errorRecorded = false;  // the failing position is noted already
  bool hooks = true;           // the line hook may run
};

// Raised by a terminate request; no script catch sees it.
struct TerminateSignal {};

}  // namespace cscript
