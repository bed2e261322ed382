#include "platform/script/Interpreter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/script/Code.h"
#include "platform/script/Compiler.h"
#include "platform/script/Lexer.h"
#include "platform/script/Parser.h"
#include "platform/script/StoredCode.h"

namespace cscript {

namespace {

constexpr std::size_t kStackSlots = 64 * 1024;
constexpr std::size_t kEvalStackSlots = 8 * 1024;

struct RunningGuard {
  std::atomic<int>& n;
  explicit RunningGuard(std::atomic<int>& c) : n(c) { n.fetch_add(1, std::memory_order_relaxed); }
  ~RunningGuard() { n.fetch_sub(1, std::memory_order_relaxed); }
};

[[noreturn]] void InvalidOperation() { throw ScriptError("Invalid variant operation"); }

struct Num {
  bool isDouble;
  std::int64_t i;
  double d;
};

Num ToNum(const Variant& v, const char* target = "Double") {
  switch (v.Type()) {
    case VarType::Integer: return Num{false, v.RawInt(), 0};
    case VarType::Double: return Num{true, 0, v.RawDouble()};
    case VarType::Boolean: return Num{false, v.RawBool() ? -1 : 0, 0};
    case VarType::Empty: return Num{false, 0, 0};
    case VarType::String: {
      Num n{};
      if (!ParseNumber(v.RawString(), n.isDouble, n.i, n.d))
        throw ScriptError(std::string("Could not convert variant of type (String) into type (") + target + ")");
      return n;
    }
    case VarType::Array: InvalidOperation();
    default:
      throw ScriptError(std::string("Could not convert variant of type (") + Variant::TypeName(v.Type()) +
                        ") into type (" + target + ")");
  }
}

double AsDouble(const Num& n) { return n.isDouble ? n.d : static_cast<double>(n.i); }

std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// a = a op b for the general case.
void Arith(Op op, Variant& a, const Variant& b) {
  if (op == Op::Add && (a.IsString() || b.IsString())) {
    if (a.IsArray() || b.IsArray()) InvalidOperation();
    if (a.IsString()) {
      std::string tail = b.ToString();
      a.MutableString() += tail;
    } else {
      a = Variant(a.ToString() + b.RawString());
    }
    return;
  }
  if (op == Op::Mod || op == Op::BAnd || op == Op::BOr || op == Op::BXor || op == Op::Shl || op == Op::Shr) {
    std::int64_t x = ToNum(a, "Integer").isDouble ? a.ToInt64() : ToNum(a, "Integer").i;
    Num nb = ToNum(b, "Integer");
    std::int64_t y = nb.isDouble ? b.ToInt64() : nb.i;
    std::int64_t r = 0;
    switch (op) {
      case Op::Mod:
        if (y == 0) throw ScriptError("Division by zero");
        r = (y == -1) ? 0 : x % y;
        break;
      case Op::BAnd: r = x & y; break;
      case Op::BOr: r = x | y; break;
      case Op::BXor: r = x ^ y; break;
      case Op::Shl: r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << (y & 63)); break;
      default: r = x >> (y & 63); break;
    }
    a = Variant(static_cast<long long>(r));
    return;
  }
  Num x = ToNum(a), y = ToNum(b);
  if (!x.isDouble && !y.isDouble) {
    std::int64_t r = 0;
    switch (op) {
      case Op::Add: r = WrapAdd(x.i, y.i); break;
      case Op::Sub: r = WrapSub(x.i, y.i); break;
      case Op::Mul: r = WrapMul(x.i, y.i); break;
      case Op::Div:
        if (y.i == 0) throw ScriptError("Division by zero");
        r = (y.i == -1) ? WrapSub(0, x.i) : x.i / y.i;
        break;
      default: InvalidOperation();
    }
    a = Variant(static_cast<long long>(r));
    return;
  }
  double p = AsDouble(x), q = AsDouble(y), r = 0;
  switch (op) {
    case Op::Add: r = p + q; break;
    case Op::Sub: r = p - q; break;
    case Op::Mul: r = p * q; break;
    case Op::Div:
      if (q == 0) throw ScriptError("Division by zero");
      r = p / q;
      break;
    default: InvalidOperation();
  }
  a = Variant(r);
}

bool Equal(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.IsArray() || b.IsArray()) InvalidOperation();
  if (a.IsString() && b.IsString()) return a.RawString() == b.RawString();
  if (a.IsBoolean() || b.IsBoolean()) return a.ToBool() == b.ToBool();
  if ((a.IsString() && b.IsEmpty()) || (a.IsEmpty() && b.IsString()))
    return (a.IsString() ? a.RawString() : b.RawString()).empty();
  Num x = ToNum(a), y = ToNum(b);
  if (!x.isDouble && !y.isDouble) return x.i == y.i;
  return AsDouble(x) == AsDouble(y);
}

// -1, 0 or 1.
int Compare(const Variant& a, const Variant& b) {
  if (a.IsArray() || b.IsArray()) InvalidOperation();
  if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()) && (a.IsString() || b.IsString())) {
    const std::string empty;
    const std::string& s = a.IsString() ? a.RawString() : empty;
    const std::string& t = b.IsString() ? b.RawString() : empty;
    int c = s.compare(t);  // std::string compares chars as unsigned via char_traits
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  Num x = ToNum(a), y = ToNum(b);
  if (!x.isDouble && !y.isDouble) return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
  double p = AsDouble(x), q = AsDouble(y);
  return p < q ? -1 : p > q ? 1 : 0;
}

inline __attribute__((always_inline)) void Convert(Variant& v, std::int32_t t) {
  TypeKind k = static_cast<TypeKind>(t);
  switch (k) {
    case TypeKind::Variant:
    case TypeKind::Array:
    case TypeKind::Void: return;
    case TypeKind::Int:
      if (v.IsInteger()) {
        v.SetRawInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.RawInt()))));
        return;
      }
      break;
    case TypeKind::Long:
      if (v.IsInteger()) return;
      break;
    case TypeKind::Double:
      if (v.IsDouble()) return;
      break;
    case TypeKind::String:
      if (v.IsString()) return;
      break;
    case TypeKind::Bool:
      if (v.IsBoolean()) return;
      break;
    default: break;
  }
  ConvertTo(v, k);
}

}  // namespace

Interpreter::Interpreter() = default;
Interpreter::~Interpreter() = default;

void Interpreter::SetError(std::string msg, int line, int col) {
  errorMessage_ = std::move(msg);
  errorPosition_ = line > 0 ? std::to_string(line) + ":" + std::to_string(col) : std::string();
}

bool Interpreter::PositionToPoint(std::string_view pos, int& col, int& line) {
  auto colon = pos.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= pos.size()) return false;
  long l = 0, c = 0;
  for (std::size_t k = 0; k < colon; ++k) {
    if (pos[k] < '0' || pos[k] > '9' || l > 100000000) return false;
    l = l * 10 + (pos[k] - '0');
  }
  for (std::size_t k = colon + 1; k < pos.size(); ++k) {
    if (pos[k] < '0' || pos[k] > '9' || c > 100000000) return false;
    c = c * 10 + (pos[k] - '0');
  }
  line = static_cast<int>(l);
  col = static_cast<int>(c);
  return true;
}

bool Interpreter::Clear() {
  if (isGlobalUnit_) return false;
  if (Running()) {
    SetError("Script is running", 0, 0);
    return false;
  }
  natives_.clear();
  nativeOrder_.clear();
  vars_.clear();
  varOrder_.clear();
  program_.reset();
  errorMessage_.clear();
  errorPosition_.clear();
  return true;
}

void Interpreter::SetParent(Interpreter* parent) {
  if (parent == &GlobalUnit()) parent = nullptr;
  for (Interpreter* p = parent; p; p = p->parent_)
    if (p == this) return;  // a cycle: refused
  parent_ = parent;
}

bool Interpreter::AddMethod(std::string_view declaration, Handler handler, std::string category,
                            std::string description) {
  auto nf = std::make_shared<NativeFunc>();
  std::string err;
  if (!ParseDeclaration(declaration, nf->decl, err)) {
    SetError("Invalid declaration: " + err, 0, 0);
    return false;
  }
  nf->upperName = UpperCase(nf->decl.name);
  nf->declaration = std::string(declaration);
  nf->category = std::move(category);
  nf->description = std::move(description);
  nf->handler = std::move(handler);
  if (!natives_.count(nf->upperName)) nativeOrder_.push_back(nf->upperName);
  natives_[nf->upperName] = std::move(nf);
  return true;
}

bool Interpreter::AddVariable(std::string_view name, std::string_view typeName, const Variant& value) {
  if (!IsIdentifier(name)) {
    SetError("Invalid variable name: '" + std::string(name) + "'", 0, 0);
    return false;
  }
  auto cell = std::make_shared<VarCell>();
  cell->name = std::string(name);
  cell->typeName = std::string(typeName);
  TypeKind t = TypeKind::Variant;
  if (!typeName.empty() && !DeclTypeFromName(typeName, t)) {
    SetError("Unknown type: '" + std::string(typeName) + "'", 0, 0);
    return false;
  }
  cell->type = t;
  cell->value = value;
  try {
    ConvertTo(cell->value, t);
  } catch (const ScriptError& e) {
    SetError(e.what(), 0, 0);
    return false;
  }
  std::string key = UpperCase(name);
  if (!vars_.count(key)) varOrder_.push_back(key);
  vars_[key] = std::move(cell);
  return true;
}

bool Interpreter::CompileTokens(const std::vector<Token>& tokens, bool install) {
  if (install && Running()) {
    SetError("Script is running", 0, 0);
    return false;
  }
  if (UpperCase(syntax_) != "C++SCRIPT") {
    SetError("Unsupported syntax type: '" + syntax_ + "'", 0, 0);
    return false;
  }
  std::shared_ptr<Program> prog;
  try {
    NodePtr ast = ParseProgram(tokens);
    Compiler c(*this);
    c.LimitCodeBySource(tokens.size());
    prog = c.CompileProgram(*ast);
  } catch (const CompileError& e) {
    SetError(e.what(), e.line, e.col);
    return false;
  }
  errorMessage_.clear();
  errorPosition_.clear();
  if (!install) return true;
  program_ = prog;
  RunningGuard g(running_);
  terminate_.store(false, std::memory_order_relaxed);
  try {
    ExecState& st = State();
    st.errorRecorded = false;
    Run(st, program_->functions[0].get(), {});
  } catch (const TerminateSignal&) {
    program_.reset();
    SetError("Script terminated", 0, 0);
    return false;
  } catch (const std::exception& e) {
    std::string pos = errorPosition_;
    program_.reset();
    errorMessage_ = e.what();
    errorPosition_ = pos;
    return false;
  }
  return true;
}

bool Interpreter::Compile() {
  std::vector<Token> tokens;
  try {
    tokens = Tokenize(lines_);
  } catch (const CompileError& e) {
    SetError(e.what(), e.line, e.col);
    return false;
  }
  return CompileTokens(tokens, true);
}

bool Interpreter::CompileToIL(std::vector<std::uint8_t>& out) {
  out.clear();
  std::vector<Token> tokens;
  try {
    tokens = Tokenize(lines_);
  } catch (const CompileError& e) {
    SetError(e.what(), e.line, e.col);
    return false;
  }
  if (!CompileTokens(tokens, false)) return false;
  out = WriteStoredCode(tokens);
  return true;
}

bool Interpreter::LoadIL(std::span<const std::uint8_t> code) {
  if (Running()) {
    SetError("Script is running", 0, 0);
    return false;
  }
  std::vector<Token> tokens;
  if (!ReadStoredCode(code, tokens)) {
    SetError("Invalid IL code", 0, 0);
    return false;
  }
  return CompileTokens(tokens, true);
}

bool Interpreter::HasFunction(std::string_view name) const {
  return program_ && program_->funcIndex.count(UpperCase(name)) > 0;
}

ExecState& Interpreter::State() {
  if (!state_ || (state_->maxDepth != maxCallDepth_ && !state_->frames.size())) {
    state_ = std::make_unique<ExecState>(kStackSlots, static_cast<std::size_t>(maxCallDepth_));
    state_->maxDepth = maxCallDepth_;
  }
  return *state_;
}

Variant Interpreter::CallFunction(std::string_view name, std::span<const Variant> args) {
  std::shared_ptr<Program> prog = program_;
  if (!prog) return Variant::MakeNull();
  auto it = prog->funcIndex.find(UpperCase(name));
  if (it == prog->funcIndex.end()) return Variant::MakeNull();
  const Function* fn = prog->functions[static_cast<std::size_t>(it->second)].get();
  const bool outermost = !Running();
  ExecState& st = State();
  if (outermost) {
    if (resetTerminateOnCall_) terminate_.store(false, std::memory_order_relaxed);
    lastTerminated_ = false;
    errorMessage_.clear();
    errorPosition_.clear();
    st.errorRecorded = false;
  }
  RunningGuard g(running_);
  std::size_t n = std::min(args.size(), fn->paramTypes.size());
  try {
    return Run(st, fn, args.first(n));
  } catch (const TerminateSignal&) {
    lastTerminated_ = true;
    if (errorMessage_.empty()) errorMessage_ = "Script terminated";
    return Variant();
  } catch (const std::exception& e) {
    errorMessage_ = e.what();
    throw;
  }
}

Variant Interpreter::CallFunctionArray(std::string_view name, const Variant& args) {
  if (!args.IsArray()) return CallFunction(name, {});
  std::vector<Variant> list = args.Items();
  return CallFunction(name, list);
}

Variant Interpreter::GetVariable(std::string_view name) const {
  std::string key = UpperCase(name);
  if (program_) {
    auto g = program_->globalIndex.find(key);
    if (g != program_->globalIndex.end()) return program_->globals[static_cast<std::size_t>(g->second)];
  }
  auto v = vars_.find(key);
  if (v != vars_.end()) return v->second->value;
  return Variant::MakeNull();
}

bool Interpreter::SetVariable(std::string_view name, const Variant& value) {
  std::string key = UpperCase(name);
  Variant v = value;
  if (program_) {
    auto g = program_->globalIndex.find(key);
    if (g != program_->globalIndex.end()) {
      ConvertTo(v, program_->globalInfo[static_cast<std::size_t>(g->second)].type);
      program_->globals[static_cast<std::size_t>(g->second)] = std::move(v);
      return true;
    }
  }
  auto c = vars_.find(key);
  if (c != vars_.end() && !c->second->constant) {
    ConvertTo(v, c->second->type);
    c->second->value = std::move(v);
    return true;
  }
  return false;
}

void Interpreter::SetLineHook(LineHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex_);
  if (hook) {
    hook_ = std::make_shared<LineHook>(std::move(hook));
    hasHook_.store(true, std::memory_order_release);
  } else {
    hook_.reset();
    hasHook_.store(false, std::memory_order_release);
  }
}

void Interpreter::CallHook(ExecState& st, int line, int col) {
  std::shared_ptr<LineHook> h;
  {
    std::lock_guard<std::mutex> lock(hookMutex_);
    h = hook_;
  }
  if (!h || !*h) return;
  ExecState* previous = heldState_.exchange(&st);
  struct Restore {
    std::atomic<ExecState*>& held;
    ExecState* prev;
    ~Restore() { held.store(prev); }
  } restore{heldState_, previous};
  std::string pos = std::to_string(line) + ":" + std::to_string(col);
  (*h)(*this, pos);
}

Variant Interpreter::Evaluate(std::string_view expression, std::string& error) {
  error.clear();
  std::vector<std::string> keys;
  std::vector<Variant> values;
  if (ExecState* held = heldState_.load()) {
    if (!held->frames.empty()) {
      const Frame& f = held->frames.back();
      auto pcIndex = static_cast<std::int32_t>(f.pc - f.fn->code.data());
      for (const LocalInfo& l : f.fn->locals) {
        if (l.startPc > pcIndex || (l.endPc >= 0 && pcIndex >= l.endPc)) continue;
        auto at = std::find(keys.begin(), keys.end(), l.key);
        if (at != keys.end()) {
          values[static_cast<std::size_t>(at - keys.begin())] = f.base[l.slot];
        } else {
          keys.push_back(l.key);
          values.push_back(f.base[l.slot]);
        }
      }
    }
  }
  std::shared_ptr<Program> prog;
  try {
    std::vector<std::string> lines{std::string(expression)};
    std::vector<Token> tokens = Tokenize(lines);
    NodePtr ast = ParseExpression(tokens);
    Compiler c(*this);
    c.LimitCodeBySource(tokens.size());
    prog = c.CompileExpression(*ast, keys);
  } catch (const CompileError& e) {
    error = e.what();
    return Variant();
  }
  ExecState st(kEvalStackSlots, static_cast<std::size_t>(maxCallDepth_));
  st.maxDepth = maxCallDepth_;
  st.hooks = false;
  try {
    return Run(st, prog->functions[0].get(), values);
  } catch (const TerminateSignal&) {
    error = "Script terminated";
  } catch (const std::exception& e) {
    error = e.what();
  }
  return Variant();
}

SymbolList Interpreter::Symbols() const {
  SymbolList out;
  for (auto& key : nativeOrder_) {
    const NativeFunc& nf = *natives_.at(key);
    out.functions.push_back(SymbolFunction{nf.category, nf.declaration, nf.description});
  }
  if (program_)
    for (std::size_t k = 1; k < program_->functions.size(); ++k)
      out.functions.push_back(SymbolFunction{std::string(), program_->functions[k]->header, std::string()});
  for (auto& key : varOrder_) {
    const VarCell& c = *vars_.at(key);
    out.variables.push_back(SymbolVariable{c.name, c.typeName});
  }
  if (program_)
    for (auto& g : program_->globalInfo) out.variables.push_back(SymbolVariable{g.name, TypeKindName(g.type)});
  return out;
}

// ---------------------------------------------------------------------------
// Execution

namespace {

Variant* TopBound(ExecState& st) {
  if (st.frames.empty()) return st.sp;
  const Frame& f = st.frames.back();
  Variant* b = f.base + f.fn->numSlots + f.fn->maxStack;
  return std::max(b, st.sp);
}

void ClearRange(Variant* from, Variant* to) {
  for (Variant* p = from; p < to; ++p) *p = Variant();
}

}  // namespace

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

ExecState::~ExecState() {
  std::destroy(stack, ready);
  ::operator delete(stack);
}

bool ExecState::Grow(const Variant* top) {
  Variant* const end = stack + capacity;
  if (top > end) return false;
  // A page's worth of slots more than asked for, so that growing is rare.
  constexpr std::size_t kStep = 4096 / sizeof(Variant);
  Variant* const target = static_cast<std::size_t>(end - top) > kStep ? const_cast<Variant*>(top) + kStep : end;
  for (; ready < target; ++ready) new (ready) Variant();
  return true;
}

Variant Interpreter::Run(ExecState& st, const Function* fn, std::span<const Variant> args) {
  const std::size_t baseFrame = st.frames.size();
  const std::size_t baseHandlers = st.handlers.size();
  Variant* const entrySp = st.sp;
  if (baseFrame >= static_cast<std::size_t>(st.maxDepth) || !st.Reserve(entrySp + fn->numSlots + fn->maxStack + 1))
    throw ScriptError("Stack overflow");
  const std::size_t n = fn->paramTypes.size();
  try {
    for (std::size_t i = 0; i < n; ++i) {
      entrySp[i] = i < args.size() ? args[i] : fn->defaults[i];
      Convert(entrySp[i], static_cast<std::int32_t>(fn->paramTypes[i]));
    }
    // Evaluate passes the held frame's locals as arguments of its function.
    for (std::size_t i = n; i < args.size() && i < static_cast<std::size_t>(fn->numSlots); ++i) entrySp[i] = args[i];
  } catch (...) {
    ClearRange(entrySp, entrySp + fn->numSlots);
    throw;
  }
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
      if (st.handlers.size() > baseHandlers) {
        TryHandler h = st.handlers.back();
        st.handlers.pop_back();
        ClearRange(h.sp, TopBound(st));
        st.frames.resize(h.frame + 1);
        st.frames.back().pc = h.target;
        st.sp = h.sp;
        st.exceptionMessage = e.what();
        st.exception = std::current_exception();
        st.errorRecorded = false;
        continue;
      }
      if (!st.errorRecorded) {
        const Frame& top = st.frames.back();
        int line, col;
        PositionAt(*top.fn, top.pc, line, col);
        SetError(e.what(), line, col);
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

namespace {

inline __attribute__((always_inline)) bool IntCompare(std::int64_t x, std::int64_t y, std::uint8_t k) {
  switch (k) {
    case CmpLt: return x < y;
    case CmpLe: return x <= y;
    case CmpGt: return x > y;
    case CmpGe: return x >= y;
    case CmpEq: return x == y;
    default: return x != y;
  }
}

bool CompareSlow(const Variant& a, const Variant& b, std::uint8_t k);

inline __attribute__((always_inline)) bool CompareTrue(const Variant& a, const Variant& b, std::uint8_t k) {
  if (a.IsInteger() && b.IsInteger()) return IntCompare(a.RawInt(), b.RawInt(), k);
  return CompareSlow(a, b, k);
}

bool CompareSlow(const Variant& a, const Variant& b, std::uint8_t k) {
  if (a.IsInteger() && b.IsInteger()) {
    std::int64_t x = a.RawInt(), y = b.RawInt();
    switch (k) {
      case CmpLt: return x < y;
      case CmpLe: return x <= y;
      case CmpGt: return x > y;
      case CmpGe: return x >= y;
      case CmpEq: return x == y;
      default: return x != y;
    }
  }
  if (a.IsDouble() && b.IsDouble()) {
    double x = a.RawDouble(), y = b.RawDouble();
    switch (k) {
      case CmpLt: return x < y;
      case CmpLe: return x <= y;
      case CmpGt: return x > y;
      case CmpGe: return x >= y;
      case CmpEq: return x == y;
      default: return x != y;
    }
  }
  if (k == CmpEq) return Equal(a, b);
  if (k == CmpNe) return !Equal(a, b);
  int c = Compare(a, b);
  switch (k) {
    case CmpLt: return c < 0;
    case CmpLe: return c <= 0;
    case CmpGt: return c > 0;
    default: return c >= 0;
  }
}

// The element container[index] (arrays; strings give a one-character string
// counted from 1).
inline Variant Element(const Variant& c, const Variant& i) {
  std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
  if (c.IsArray()) return c.At(k);
  if (c.IsString()) {
    const std::string& s = c.RawString();
    if (k < 1 || static_cast<std::uint64_t>(k) > s.size()) throw ScriptError("Index out of bounds");
    return Variant(std::string(1, s[static_cast<std::size_t>(k - 1)]));
  }
  throw ScriptError("Array expected");
}

// out = a op b for integers and doubles; false for anything else.
inline __attribute__((always_inline)) bool BinaryFast(Op op, const Variant& a, const Variant& b, Variant& out) {
  if (a.IsInteger() && b.IsInteger()) {
    std::int64_t x = a.RawInt(), y = b.RawInt();
    switch (op) {
      case Op::Add: out.SetInt(WrapAdd(x, y)); return true;
      case Op::Sub: out.SetInt(WrapSub(x, y)); return true;
      case Op::Mul: out.SetInt(WrapMul(x, y)); return true;
      case Op::Mod:
        if (y <= 0) return false;
        out.SetInt(x % y);
        return true;
      case Op::Div:
        if (y <= 0) return false;
        out.SetInt(x / y);
        return true;
      case Op::BAnd: out.SetInt(x & y); return true;
      case Op::BOr: out.SetInt(x | y); return true;
      case Op::BXor: out.SetInt(x ^ y); return true;
      default: return false;
    }
  }
  if (a.IsNumeric() && b.IsNumeric() && op <= Op::Mul) {
    double x = a.IsDouble() ? a.RawDouble() : static_cast<double>(a.RawInt());
    double y = b.IsDouble() ? b.RawDouble() : static_cast<double>(b.RawInt());
    out.SetDouble(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
    return true;
  }
  return false;
}

// a = a op b with the fast paths of integers and doubles.
inline void BinaryInto(Op op, Variant& a, const Variant& b) {
  if (a.IsInteger() && b.IsInteger()) {
    std::int64_t x = a.RawInt(), y = b.RawInt();
    switch (op) {
      case Op::Add: a.SetRawInt(WrapAdd(x, y)); return;
      case Op::Sub: a.SetRawInt(WrapSub(x, y)); return;
      case Op::Mul: a.SetRawInt(WrapMul(x, y)); return;
      case Op::Mod:
        if (y > 0) {
          a.SetRawInt(x % y);
          return;
        }
        break;
      case Op::Div:
        if (y > 0) {
          a.SetRawInt(x / y);
          return;
        }
        break;
      case Op::BAnd: a.SetRawInt(x & y); return;
      case Op::BOr: a.SetRawInt(x | y); return;
      case Op::BXor: a.SetRawInt(x ^ y); return;
      default: break;
    }
  } else if (a.IsNumeric() && b.IsNumeric() && op <= Op::Mul) {
    double x = a.IsDouble() ? a.RawDouble() : static_cast<double>(a.RawInt());
    double y = b.IsDouble() ? b.RawDouble() : static_cast<double>(b.RawInt());
    a.SetDouble(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
    return;
  }
  Arith(op, a, b);
}

// target += v, in place.
inline __attribute__((always_inline)) void AddInto(Variant& target, Variant& v) {
  if (target.IsInteger() && v.IsInteger()) {
    target.SetRawInt(WrapAdd(target.RawInt(), v.RawInt()));
  } else if (target.IsDouble() && v.IsNumeric()) {
    target.SetDouble(target.RawDouble() + (v.IsDouble() ? v.RawDouble() : static_cast<double>(v.RawInt())));
  } else if (target.IsString() && v.IsString()) {
    target.MutableString() += v.RawString();
  } else {
    Arith(Op::Add, target, v);
  }
}

}  // namespace

Variant Interpreter::Dispatch(ExecState& st, std::size_t baseFrame) {
  Frame* f;
  const Instr* pc;
  const Instr* code;
  Variant* base;
  Variant* sp = st.sp;
  const Program* prog;
  const Variant* K;
  Variant* const* G;
  const std::atomic<bool>& term = terminate_;
  const bool hooks = st.hooks;

#define CS_LOAD_FRAME()      \
  f = &st.frames.back();     \
  pc = f->pc;                \
  code = f->fn->code.data(); \
  base = f->base;            \
  prog = f->fn->prog;        \
  K = prog->consts.data();   \
  G = prog->globalRefs.data();

  CS_LOAD_FRAME();

// A handler: its case (for the switch that names them all) and its label.
#define CS_OP(NAME) \
  case Op::NAME:    \
  op_##NAME:
// At a statement's start the stop request and the line hook are looked at;
// only when either asks for something does it take the longer road.
#define CS_NEXT()                                                                    \
  do {                                                                               \
    ip = pc++;                                                                       \
    if (ip->line && (term.load(std::memory_order_relaxed) ||                         \
                     (hooks && hasHook_.load(std::memory_order_relaxed))))           \
      goto statement_start;                                                          \
    goto* jump[static_cast<std::size_t>(ip->op)];                                    \
  } while (0)

// Integers and doubles inline; everything else through Arith.
#define CS_ARITH(OPNAME, INTEXPR, DBLEXPR)                                       \
  CS_OP(OPNAME) {                                                                \
    Variant& a = sp[-2];                                                         \
    Variant& b = sp[-1];                                                         \
    if (a.IsInteger() && b.IsInteger()) {                                        \
      std::int64_t x = a.RawInt(), y = b.RawInt();                               \
      a.SetRawInt(INTEXPR);                                                      \
    } else if (a.IsNumeric() && b.IsNumeric()) {                                 \
      double x = a.IsDouble() ? a.RawDouble() : static_cast<double>(a.RawInt()); \
      double y = b.IsDouble() ? b.RawDouble() : static_cast<double>(b.RawInt()); \
      a.SetDouble(DBLEXPR);                                                      \
    } else {                                                                     \
      Arith(Op::OPNAME, a, b);                                                   \
    }                                                                            \
    b = Variant();                                                               \
    --sp;                                                                        \
    CS_NEXT();                                                                   \
  }

#define CS_INT_BINARY(OPNAME, EXPR)                \
  CS_OP(OPNAME) {                                  \
    Variant& a = sp[-2];                           \
    Variant& b = sp[-1];                           \
    if (a.IsInteger() && b.IsInteger()) {          \
      std::int64_t x = a.RawInt(), y = b.RawInt(); \
      a.SetRawInt(EXPR);                           \
    } else {                                       \
      Arith(Op::OPNAME, a, b);                     \
    }                                              \
    b.Clear();                                     \
    --sp;                                          \
    CS_NEXT();                                     \
  }

#define CS_COMPARE(OPNAME, KIND)                \
  CS_OP(OPNAME) {                               \
    bool r = CompareTrue(sp[-2], sp[-1], KIND); \
    sp[-2].SetBool(r);                          \
    sp[-1].Clear();                             \
    --sp;                                       \
    CS_NEXT();                                  \
  }

  // Each handler ends by jumping straight to the next instruction's handler
  // (CS_NEXT): one indirect jump per handler predicts far better than the
  // single shared one of a switch in a loop.
  const void* jump[kOpCount];
  for (auto& j : jump) j = &&invalid_instruction;
#define CS_JUMP(NAME) jump[static_cast<std::size_t>(Op::NAME)] = &&op_##NAME;
  CS_EVERY_OP(CS_JUMP)
#undef CS_JUMP

  const Instr* ip;
  try {
    CS_NEXT();
  statement_start:
    // A statement starts: stop request and line hook.
    if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
    if (hooks && hasHook_.load(std::memory_order_relaxed)) {
      int line, col;
      PositionAt(*f->fn, pc, line, col);
      if (f->hookLine != line) {
        f->hookLine = line;
        f->pc = pc;
        st.sp = sp;
        CallHook(st, line, col);
        if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
      }
    }
    goto* jump[static_cast<std::size_t>(ip->op)];
    {
      switch (ip->op) {
        CS_OP(PushK) *sp++ = K[ip->a]; CS_NEXT();
        CS_OP(PushI) (sp++)->SetInt(ip->a); CS_NEXT();
        CS_OP(PushE) ++sp; CS_NEXT();
        CS_OP(Pop) (--sp)->Clear(); CS_NEXT();
        CS_OP(Dup) *sp = sp[-1]; ++sp; CS_NEXT();
        CS_OP(LdL) *sp++ = base[ip->a]; CS_NEXT();
        CS_OP(LdL2)
          sp[0] = base[ip->a];
          sp[1] = base[ip->b];
          sp += 2;
          CS_NEXT();
        CS_OP(StL) {
          Variant& v = *--sp;
          Convert(v, ip->b);
          base[ip->a] = std::move(v);
          CS_NEXT();
        }
        CS_OP(AddToL) {
          Variant& v = *--sp;
          Variant& t = base[ip->a];
          AddInto(t, v);
          v.Clear();
          Convert(t, ip->b);
          CS_NEXT();
        }
        CS_OP(AddLToL) {
          Variant& t = base[ip->a];
          const Variant& v = base[ip->c];
          const auto type = static_cast<TypeKind>(ip->b);
          if (t.IsInteger() && v.IsInteger() &&
              (type == TypeKind::Long || type == TypeKind::Int || type == TypeKind::Variant)) {
            std::int64_t n = WrapAdd(t.RawInt(), v.RawInt());
            if (type == TypeKind::Int)
              n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
            t.SetRawInt(n);
          } else {
            Variant addend = v;  // the slots may be one
            AddInto(t, addend);
            Convert(t, ip->b);
          }
          CS_NEXT();
        }
        CS_OP(LdG) *sp++ = *G[ip->a]; CS_NEXT();
        CS_OP(StG) {
          Variant& v = *--sp;
          Convert(v, ip->b);
          *G[ip->a] = std::move(v);
          CS_NEXT();
        }
        CS_OP(Idx) {
          {  // its objects end before the jump to the next handler
            Variant e = Element(sp[-2], sp[-1]);
            sp[-2] = std::move(e);
            sp[-1] = Variant();
            --sp;
          }
          CS_NEXT();
        }
        CS_OP(IdxL)
        CS_OP(IdxG) {
          const Variant& c = ip->op == Op::IdxL ? base[ip->a] : *G[ip->a];
          Variant& i = sp[-1];
          if (c.IsArray() && i.IsInteger()) {
            Variant e = c.At(i.RawInt());
            i = std::move(e);
          } else {
            Variant e = Element(c, i);
            i = std::move(e);
          }
          CS_NEXT();
        }
        CS_OP(StIdxL)
        CS_OP(StIdxG) {
          Variant& target = ip->op == Op::StIdxL ? base[ip->a] : *G[ip->a];
          Variant& i = sp[-2];
          std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
          target.MutableAt(k) = std::move(sp[-1]);
          i = Variant();
          sp -= 2;
          CS_NEXT();
        }
          CS_ARITH(Add, WrapAdd(x, y), x + y)
          CS_ARITH(Sub, WrapSub(x, y), x - y)
          CS_ARITH(Mul, WrapMul(x, y), x * y)
          CS_INT_BINARY(BAnd, x & y)
          CS_INT_BINARY(BOr, x | y)
          CS_INT_BINARY(BXor, x ^ y)
        CS_OP(Mod) {
          Variant& a = sp[-2];
          Variant& b = sp[-1];
          if (a.IsInteger() && b.IsInteger() && b.RawInt() > 0)
            a.SetRawInt(a.RawInt() % b.RawInt());
          else
            Arith(Op::Mod, a, b);
          b = Variant();
          --sp;
          CS_NEXT();
        }
        CS_OP(Div)
        CS_OP(Shl)
        CS_OP(Shr) {
          Variant& a = sp[-2];
          Arith(ip->op, a, sp[-1]);
          sp[-1] = Variant();
          --sp;
          CS_NEXT();
        }
          CS_COMPARE(Lt, CmpLt)
          CS_COMPARE(Le, CmpLe)
          CS_COMPARE(Gt, CmpGt)
          CS_COMPARE(Ge, CmpGe)
          CS_COMPARE(Eq, CmpEq)
          CS_COMPARE(Ne, CmpNe)
        CS_OP(JCmp) {
          bool r = CompareTrue(sp[-2], sp[-1], ip->k);
          sp[-2].Clear();
          sp[-1].Clear();
          sp -= 2;
          if (!r) pc = code + ip->a;
          CS_NEXT();
        }
        CS_OP(JCmpLK)
          if (!CompareTrue(base[ip->b], K[ip->c], ip->k)) pc = code + ip->a;
          CS_NEXT();
        CS_OP(JCmpLL)
          if (!CompareTrue(base[ip->b], base[ip->c], ip->k)) pc = code + ip->a;
          CS_NEXT();
        CS_OP(Neg) {
          Variant& a = sp[-1];
          if (a.IsInteger())
            a.SetRawInt(WrapSub(0, a.RawInt()));
          else if (a.IsDouble())
            a = Variant(-a.RawDouble());
          else {
            Num x = ToNum(a);
            a = x.isDouble ? Variant(-x.d) : Variant(static_cast<long long>(WrapSub(0, x.i)));
          }
          CS_NEXT();
        }
        CS_OP(Not) sp[-1] = Variant(!sp[-1].ToBool()); CS_NEXT();
        CS_OP(BNot) sp[-1] = Variant(static_cast<long long>(~sp[-1].ToInt64())); CS_NEXT();
        CS_OP(Cast) Convert(sp[-1], ip->b); CS_NEXT();
        CS_OP(ToBool) sp[-1] = Variant(sp[-1].ToBool()); CS_NEXT();
        CS_OP(Jmp) pc = code + ip->a; CS_NEXT();
        CS_OP(Jf)
        CS_OP(Jt) {
          Variant& v = *--sp;
          bool b = v.IsBoolean() ? v.RawBool() : v.ToBool();
          v = Variant();
          if (b == (ip->op == Op::Jt)) pc = code + ip->a;
          CS_NEXT();
        }
        CS_OP(Loop)
          f->hookLine = -1;
          if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
          pc = code + ip->a;
          CS_NEXT();
        CS_OP(LoopCmp) {
          bool r = CompareTrue(sp[-2], sp[-1], ip->k);
          sp[-2].Clear();
          sp[-1].Clear();
          sp -= 2;
          if (r) {
            f->hookLine = -1;
            if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
            pc = code + ip->a;
          }
          CS_NEXT();
        }
        CS_OP(LoopCmpLK)
          if (CompareTrue(base[ip->b], K[ip->c], ip->k)) {
            f->hookLine = -1;
            if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
            pc = code + ip->a;
          }
          CS_NEXT();
        CS_OP(LoopCmpLL)
          if (CompareTrue(base[ip->b], base[ip->c], ip->k)) {
            f->hookLine = -1;
            if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
            pc = code + ip->a;
          }
          CS_NEXT();
        CS_OP(LoopT) {
          Variant& v = *--sp;
          bool b = v.IsBoolean() ? v.RawBool() : v.ToBool();
          v = Variant();
          if (b) {
            f->hookLine = -1;
            if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
            pc = code + ip->a;
          }
          CS_NEXT();
        }
        CS_OP(BinLK) {
          if (!BinaryFast(static_cast<Op>(ip->k), base[ip->b], K[ip->c], *sp)) {
            *sp = base[ip->b];
            Arith(static_cast<Op>(ip->k), *sp, K[ip->c]);
          }
          ++sp;
          CS_NEXT();
        }
        CS_OP(BinLL) {
          if (!BinaryFast(static_cast<Op>(ip->k), base[ip->b], base[ip->c], *sp)) {
            *sp = base[ip->b];
            Arith(static_cast<Op>(ip->k), *sp, base[ip->c]);
          }
          ++sp;
          CS_NEXT();
        }
        CS_OP(IncLoopLK)
        CS_OP(IncLoopLL) {
          Variant& v = base[ip->b];
          if (v.IsInteger()) {
            std::int64_t n = WrapAdd(v.RawInt(), 1);
            if (ip->t == static_cast<std::uint8_t>(TypeKind::Int))
              n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
            v.SetRawInt(n);
          } else {
            Variant one(1);
            Arith(Op::Add, v, one);
            Convert(v, ip->t);
          }
          const Variant& bound = ip->op == Op::IncLoopLK ? K[ip->c] : base[ip->c];
          // "i < n" is by far the most frequent test.
          if (ip->k == CmpLt && v.IsInteger() && bound.IsInteger() ? v.RawInt() < bound.RawInt()
                                                                    : CompareTrue(v, bound, ip->k)) {
            f->hookLine = -1;
            if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
            pc = code + ip->a;
          }
          CS_NEXT();
        }
        CS_OP(BinK) BinaryInto(static_cast<Op>(ip->k), sp[-1], K[ip->c]); CS_NEXT();
        CS_OP(IdxLL) {
          const Variant& c = base[ip->b];
          const Variant& i = base[ip->c];
          if (c.IsArray() && i.IsInteger())
            *sp = c.At(i.RawInt());
          else
            *sp = Element(c, i);
          ++sp;
          CS_NEXT();
        }
        CS_OP(StIdxLL) {
          const Variant& i = base[ip->b];
          std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
          base[ip->a].MutableAt(k) = std::move(sp[-1]);
          --sp;
          CS_NEXT();
        }
        CS_OP(Call) {
          const Function* callee = prog->funcRefs[static_cast<std::size_t>(ip->a)];
          Variant* nb = sp - ip->b;
          if (st.frames.size() >= static_cast<std::size_t>(st.maxDepth) ||
              !st.Reserve(nb + callee->numSlots + callee->maxStack + 1))
            throw ScriptError("Stack overflow");
          if (callee->needsParamConversion)
            for (std::size_t i = 0; i < callee->paramTypes.size(); ++i)
              Convert(nb[i], static_cast<std::int32_t>(callee->paramTypes[i]));
          if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
          f->pc = pc;
          st.frames.push_back(Frame{callee, callee->code.data(), nb, -1});
          CS_LOAD_FRAME();
          sp = nb + callee->numSlots;
          CS_NEXT();
        }
        CS_OP(CallN) {
          {  // its objects end before the jump to the next handler
            const NativeFunc* nf = prog->nativeRefs[static_cast<std::size_t>(ip->a)];
            Variant* args = sp - ip->b;
            for (std::size_t i = 0; i < nf->decl.params.size(); ++i)
              Convert(args[i], static_cast<std::int32_t>(nf->decl.params[i].type));
            f->pc = pc;
            st.sp = sp;
            Variant r = nf->handler(nf->upperName, std::span<Variant>(args, static_cast<std::size_t>(ip->b)));
            for (Variant* p = args; p < sp; ++p) *p = Variant();
            sp = args;
            *sp++ = std::move(r);
            if (term.load(std::memory_order_relaxed)) throw TerminateSignal{};
          }
          CS_NEXT();
        }
        CS_OP(Ret)
        CS_OP(RetE) {
          {  // its objects end before the jump to the next handler
            Variant r;
            if (ip->op == Op::Ret) {
              r = std::move(*--sp);
              Convert(r, static_cast<std::int32_t>(f->fn->result));
            }
            for (Variant* p = base; p < sp; ++p) *p = Variant();
            const std::size_t me = st.frames.size() - 1;
            while (!st.handlers.empty() && st.handlers.back().frame >= me) st.handlers.pop_back();
            Variant* calleeBase = base;
            st.frames.pop_back();
            if (st.frames.size() == baseFrame) {
              st.sp = calleeBase;
              return r;
            }
            CS_LOAD_FRAME();
            sp = calleeBase;
            *sp++ = std::move(r);
          }
          CS_NEXT();
        }
        CS_OP(Try)
          st.handlers.push_back(TryHandler{st.frames.size() - 1, code + ip->a, sp});
          CS_NEXT();
        CS_OP(EndTry)
          if (!st.handlers.empty()) st.handlers.pop_back();
          CS_NEXT();
        CS_OP(Rethrow)
          if (st.exception) std::rethrow_exception(st.exception);
          throw ScriptError(st.exceptionMessage);
        CS_OP(ExMsg) *sp++ = Variant(st.exceptionMessage); CS_NEXT();
        CS_OP(Throw) {
          std::string msg = sp[-1].ToString();
          throw ScriptThrow(msg);
        }
        CS_OP(NewArr) {
          {  // its objects end before the jump to the next handler
            std::vector<Variant> items;
            items.reserve(static_cast<std::size_t>(ip->a));
            Variant* first = sp - ip->a;
            for (Variant* p = first; p < sp; ++p) items.push_back(std::move(*p));
            sp = first;
            *sp++ = Variant::MakeArray(std::move(items), 0);
          }
          CS_NEXT();
        }
        CS_OP(DeclArr) {
          std::int64_t size = sp[-1].ToInt64();
          if (size < 0) throw ScriptError("Index out of bounds");
          sp[-1] = Variant::MakeArray(0, size - 1, ZeroOf(static_cast<TypeKind>(ip->b)));
          CS_NEXT();
        }
        CS_OP(IncL)
        CS_OP(DecL) {
          Variant& v = base[ip->a];
          std::int64_t d = ip->op == Op::IncL ? 1 : -1;
          if (v.IsInteger()) {
            v.SetRawInt(WrapAdd(v.RawInt(), d));
          } else {
            Variant one(static_cast<long long>(d));
            Arith(Op::Add, v, one);
          }
          Convert(v, ip->b);
          CS_NEXT();
        }
        CS_OP(Redim) {
          std::int64_t high = sp[-1].ToInt64();
          sp[-2].Redim(high);
          sp[-1] = Variant();
          --sp;
          CS_NEXT();
        }
        default:
        invalid_instruction:
          throw ScriptError("Invalid instruction");
      }
    }
  } catch (...) {
    // Note where the error arose, for its position and the try handlers.
    f->pc = pc;
    st.sp = sp;
    throw;
  }
#undef CS_LOAD_FRAME
#undef CS_ARITH
#undef CS_INT_BINARY
#undef CS_COMPARE
#undef CS_OP
#undef CS_NEXT
}

}  // namespace cscript
