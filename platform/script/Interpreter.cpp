/*
 * Holds the Interpreter's public operations: registering host functions and variables, compiling
 * source or stored code, running the initialiser, calling script functions, reading and writing
 * variables, a line hook, and evaluating expressions against a paused frame. Each run goes through
 * the same three guards: RunningGuard counts it in running_, MemoryAccount::Scope charges it to
 * account_, and AttentionScope exposes attention_ to StopRequested on this thread. program_ is a
 * shared pointer, so a call keeps its own reference to the program for as long as it runs. Errors
 * are kept as a message value plus a "line:col" text. Operations that would replace the program
 * are refused while a run is in progress.
 */
#include "platform/script/Interpreter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/script/Code.h"
#include "platform/script/Compiler.h"
#include "platform/script/Lexer.h"
#include "platform/script/Parser.h"
#include "platform/script/StoredCode.h"

namespace cscript {

namespace {

// These are the value-slot counts for the interpreter's reusable run state and for the separate
// state each Evaluate builds.
constexpr std::size_t kStackSlots = 64 * 1024;
constexpr std::size_t kEvalStackSlots = 8 * 1024;

// Counts the runs in progress, nested ones included, for the lifetime of the guard, and undoes the
// count on exceptions as well.
struct RunningGuard {
  std::atomic<int>& n;
  explicit RunningGuard(std::atomic<int>& c) : n(c) { n.fetch_add(1, std::memory_order_relaxed); }
  ~RunningGuard() { n.fetch_sub(1, std::memory_order_relaxed); }
};

// The stop request of the interpreter whose script runs on this thread, for
// StopRequested; the one of an interpreter re-entered through a host
// function while it runs, until that call returns.
constinit thread_local const std::atomic<std::uint8_t>* runningAttention = nullptr;

// Saves the previous pointer and restores it on destruction. A host function that re-enters
// another interpreter therefore hands StopRequested back to the outer one when it returns or
// throws.
class AttentionScope {
public:
  explicit AttentionScope(const std::atomic<std::uint8_t>& attention) noexcept : previous_(runningAttention) {
    runningAttention = &attention;
  }
  ~AttentionScope() { runningAttention = previous_; }
  AttentionScope(const AttentionScope&) = delete;
  AttentionScope& operator=(const AttentionScope&) = delete;

private:
  const std::atomic<std::uint8_t>* previous_;
};

}  // namespace

Interpreter::Interpreter() = default;
Interpreter::~Interpreter() { account_->Abandon(); }

void Interpreter::SetError(std::string msg, int line, int col) { SetErrorText(HostText(std::move(msg)), line, col); }

void Interpreter::SetErrorText(Variant text, int line, int col) {
  errorMessage_ = std::move(text);
  // The position is left empty when line is 0, as it is for errors that do not come from the
  // source.
  errorPosition_ = line > 0 ? std::to_string(line) + ":" + std::to_string(col) : std::string();
}

const std::string& Interpreter::ErrorMessage() const {
  static const std::string none;
  // Returns a reference to a static empty string when the error value is not a string, for example
  // after it has been cleared.
  return errorMessage_.IsString() ? errorMessage_.RawString() : none;
}

// Answers for whichever interpreter is running on the calling thread, and returns false when none
// is running.
bool Interpreter::StopRequested() noexcept {
  return runningAttention && (runningAttention->load(std::memory_order_relaxed) & kStopRequested);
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
  // The global unit is never cleared, and a running interpreter is refused with an error.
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
  errorMessage_ = Variant();
  errorPosition_.clear();
  return true;
}

void Interpreter::SetParent(Interpreter* parent) {
  // The global unit as parent counts as no parent. Walking up the chain refuses any parent that
  // would lead back to this interpreter.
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
  // Registering a name again replaces the handler but keeps the name's first place in
  // nativeOrder_, the order Symbols lists it in.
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
  // An empty type name means Variant. The initial value is converted to the type at once, and a
  // failed conversion rejects the variable.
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

// With install false this only compiles, as a check, and leaves program_ alone. With install true
// the new program is stored before its initialiser (functions[0]) runs, and it is dropped again if
// that run terminates or throws.
bool Interpreter::CompileTokens(const TokenList& tokens, bool install) {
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
    const ProgramOutline outline = ParseProgram(tokens);
    Compiler c(*this, tokens.size());
    prog = c.CompileProgram(outline, tokens);
  } catch (const CompileError& e) {
    SetError(e.what(), e.line, e.col);
    return false;
  }
  errorMessage_ = Variant();
  errorPosition_.clear();
  if (!install) return true;
  program_ = prog;
  RunningGuard g(running_);
  MemoryAccount::Scope charged(account_);
  AttentionScope attention(attention_);
  ResetTerminate();
  try {
    ExecState& st = State();
    st.errorRecorded = false;
    Run(st, program_->functions[0].get(), {});
  } catch (const TerminateSignal&) {
    program_.reset();
    SetError("Script terminated", 0, 0);
    return false;
  } catch (const std::exception& e) {
    // The position recorded during the run is kept while the message is replaced with the
    // exception's value.
    std::string pos = errorPosition_;
    program_.reset();
    errorMessage_ = ErrorValue(e);
    errorPosition_ = pos;
    return false;
  }
  return true;
}

bool Interpreter::Compile() {
  TokenList tokens;
  try {
    tokens = Tokenize(lines_);
  } catch (const CompileError& e) {
    SetError(e.what(), e.line, e.col);
    return false;
  }
  return CompileTokens(tokens, true);
}

// The tokens are written out, not the compiled code, so LoadIL compiles them again. The compile
// here, without installing, only makes sure they compile.
bool Interpreter::CompileToIL(std::vector<std::uint8_t>& out) {
  out.clear();
  TokenList tokens;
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
  TokenList tokens;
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
  // The state is rebuilt when it is missing, or when the depth limit has changed and no frames are
  // active. A changed limit therefore waits until no call is in progress.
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
  // Only the outermost call resets the terminate flag and the error state. A call nested inside a
  // running script keeps the error already recorded.
  const bool outermost = !Running();
  ExecState& st = State();
  if (outermost) {
    if (resetTerminateOnCall_) ResetTerminate();
    lastTerminated_ = false;
    errorMessage_ = Variant();
    errorPosition_.clear();
    st.errorRecorded = false;
  }
  RunningGuard g(running_);
  MemoryAccount::Scope charged(account_);
  AttentionScope attention(attention_);
  // Surplus arguments are dropped, so three arguments to a two-parameter function pass only the
  // first two. Fewer arguments than parameters are passed as they are.
  std::size_t n = std::min(args.size(), fn->paramTypes.size());
  try {
    return Run(st, fn, args.first(n));
  } catch (const TerminateSignal&) {
    // Termination does not propagate: the call returns an empty Variant and sets lastTerminated_.
    // Every other exception is recorded as the error and rethrown.
    lastTerminated_ = true;
    if (ErrorMessage().empty()) errorMessage_ = HostText("Script terminated");
    return Variant();
  } catch (const std::exception& e) {
    errorMessage_ = ErrorValue(e);
    throw;
  }
}

Variant Interpreter::CallFunctionArray(std::string_view name, const Variant& args) {
  // A non-array argument calls the function with no arguments.
  if (!args.IsArray()) return CallFunction(name, {});
  std::vector<Variant> list = args.Items();
  return CallFunction(name, list);
}

Variant Interpreter::GetVariable(std::string_view name) const {
  std::string key = UpperCase(name);
  // A script global hides a host variable with the same name.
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
  // Host variables marked constant are refused, and so are unknown names. Both return false.
  if (c != vars_.end() && !c->second->constant) {
    ConvertTo(v, c->second->type);
    c->second->value = std::move(v);
    return true;
  }
  return false;
}

void Interpreter::SetLineHook(LineHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex_);
  // The hook is kept behind a mutex as a shared pointer, and the kHookInstalled bit in attention_
  // follows whether a hook is set.
  if (hook) {
    hook_ = std::make_shared<LineHook>(std::move(hook));
    attention_.fetch_or(kHookInstalled, std::memory_order_release);
  } else {
    hook_.reset();
    attention_.fetch_and(static_cast<std::uint8_t>(~kHookInstalled), std::memory_order_release);
  }
}

void Interpreter::CallHook(ExecState& st, int line, int col) {
  std::shared_ptr<LineHook> h;
  {
    std::lock_guard<std::mutex> lock(hookMutex_);
    // The copy taken under the lock lets the hook run without holding the mutex, and keeps it
    // alive if SetLineHook replaces it during the call.
    h = hook_;
  }
  if (!h || !*h) return;
  // While the hook runs, heldState_ points at the paused state so that Evaluate can read its
  // locals. Restore puts back the previous value even if the hook throws.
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
  // Only a hook-paused run provides locals: those whose range covers the paused instruction, with
  // startPc <= pc and either endPc < pc's end mark or endPc still -1 for an open scope.
  if (ExecState* held = heldState_.load()) {
    if (!held->frames.empty()) {
      const Frame& f = held->frames.back();
      auto pcIndex = static_cast<std::int32_t>(f.pc - f.fn->code.data());
      // A name declared again in an inner scope shows the inner local, in the
      // place of the first.
      std::unordered_map<std::string_view, std::size_t> placeOf;
      for (const LocalInfo& l : f.fn->locals) {
        if (l.startPc > pcIndex || (l.endPc >= 0 && pcIndex >= l.endPc)) continue;
        auto [at, added] = placeOf.try_emplace(l.key, keys.size());
        if (!added) {
          values[at->second] = f.base[l.slot];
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
    TokenList tokens = Tokenize(lines);
    NodePtr ast = ParseExpression(tokens);
    Compiler c(*this, tokens.size());
    // The expression is compiled with the gathered names as its locals, and their values go in as
    // the arguments of the run.
    prog = c.CompileExpression(*ast, keys);
  } catch (const CompileError& e) {
    error = e.what();
    return Variant();
  }
  // The run uses its own small state with the hook off, so it does not disturb the paused run's
  // stack or call the hook again. Errors come back in error together with an empty Variant.
  ExecState st(kEvalStackSlots, static_cast<std::size_t>(maxCallDepth_));
  st.maxDepth = maxCallDepth_;
  st.hooks = false;
  MemoryAccount::Scope charged(account_);
  AttentionScope attention(attention_);
  try {
    return Run(st, prog->functions[0].get(), values);
  } catch (const TerminateSignal&) {
    error = "Script terminated";
  } catch (const std::exception& e) {
    error = std::string(ErrorText(e));
  }
  return Variant();
}

SymbolList Interpreter::Symbols() const {
  SymbolList out;
  for (auto& key : nativeOrder_) {
    const NativeFunc& nf = *natives_.at(key);
    out.functions.push_back(SymbolFunction{nf.category, nf.declaration, nf.description});
  }
  // Index 0 is the initialiser, which is not listed. Script functions follow the host functions,
  // and script globals follow the host variables.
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

}  // namespace cscript
