// The script interpreter of the dialect "C++Script".
//
// An Interpreter holds source lines, functions and variables registered by
// the host, and the compiled program. Scripts see, in this order: their
// locals, their own globals and functions, the functions and variables
// registered here, then those of the parent interpreter (recursively) and
// finally the global unit of built-in functions.
//
// One thread at a time may use an interpreter (the caller serialises), but
// different threads may use it over time; a script may re-enter its own
// interpreter through a registered function. Terminate and SetLineHook may be
// called from any thread at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/script/Declaration.h"
#include "platform/script/Variant.h"

namespace cscript {

class Interpreter;
void RegisterBuiltins(Interpreter& unit);
struct Program;
struct Function;
struct NativeFunc;
struct VarCell;
struct ExecState;
struct Frame;

// A registered function's handler: the function name in capitals and the
// arguments, already converted to the declared parameter types.
using Handler = std::function<Variant(const std::string& upperName, std::span<Variant> args)>;
// Called before each executed script line with the position "line:col".
using LineHook = std::function<void(Interpreter& interpreter, std::string_view position)>;

struct SymbolFunction {
  std::string category;     // "" for script functions
  std::string declaration;  // the text as registered, or the script function's header
  std::string description;
};
struct SymbolVariable {
  std::string name;
  std::string typeName;
};
// What the function tree of the editor lists.
struct SymbolList {
  std::vector<std::string> classes;  // the dialect has no classes: always empty
  std::vector<SymbolFunction> functions;
  std::vector<SymbolVariable> variables;
};

class Interpreter {
public:
  static constexpr int kDefaultMaxCallDepth = 256;

  Interpreter();
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // The shared unit of built-in functions; built once, read-only afterwards.
  static Interpreter& GlobalUnit();

  // Removes every registered function and variable and the program. Keeps
  // the source lines, the parent link and the line hook. Refused ("Script is
  // running", false) while a call of this interpreter is active.
  bool Clear();
  std::vector<std::string>& Lines() { return lines_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  void ClearLines() { lines_.clear(); }
  // Only "C++Script" compiles.
  void SetSyntaxType(std::string syntax) { syntax_ = std::move(syntax); }
  const std::string& SyntaxType() const { return syntax_; }
  // Null links to the global unit. A program already loaded keeps the
  // symbols it was linked with until it is compiled or loaded again.
  void SetParent(Interpreter* parent);
  Interpreter* Parent() const { return parent_; }

  // Registers a function by its declaration text, e.g.
  // "function  NewTimer(Cmd: string; Delay: integer; FineAdjust: boolean=true):integer".
  // A second registration of the same name replaces the first.
  bool AddMethod(std::string_view declaration, Handler handler, std::string category = {},
                 std::string description = {});
  // Registers a variable by name, type name ("string", "integer", "boolean",
  // "double", "variant", ...) and initial value.
  bool AddVariable(std::string_view name, std::string_view typeName, const Variant& value);

  // Compiles the source lines and loads the result: global initialisers and
  // top-level blocks run once, in source order.
  bool Compile();
  // Compiles the source lines into stored code without running anything.
  bool CompileToIL(std::vector<std::uint8_t>& out);
  // Loads stored code made by CompileToIL, links it against the current
  // registrations and runs the initialisers. Foreign or damaged code fails
  // with "Invalid IL code".
  bool LoadIL(std::span<const std::uint8_t> code);
  bool Compiled() const { return program_ != nullptr; }

  // Calls a function that this interpreter's script defines. A name the
  // script does not define gives Null. Extra arguments are ignored, missing
  // ones take the declared default or Empty. A function without a value gives
  // Empty. Runtime errors throw ScriptError (exceptions of handlers pass
  // through unchanged); a terminated call returns Empty and Terminated() is
  // true afterwards.
  Variant CallFunction(std::string_view name, std::span<const Variant> args = {});
  // The same with the arguments as the elements of an array; any other value
  // (the engines pass the integer 0) means no arguments.
  Variant CallFunctionArray(std::string_view name, const Variant& args);
  bool HasFunction(std::string_view name) const;

  // Script globals and registered variables of this interpreter, by name
  // (any letter case). Unknown names read as Null and are not written.
  Variant GetVariable(std::string_view name) const;
  bool SetVariable(std::string_view name, const Variant& value);

  // Stops the running script at its next statement, loop turn or call; any
  // thread. Not catchable by the script. Reset when the next outermost call
  // starts.
  void Terminate() { attention_.fetch_or(kStopRequested, std::memory_order_relaxed); }
  // Drops a stop request. A host that does this itself before it starts a
  // call turns off the reset at the start of each outermost call, so that a
  // request made from another thread in between is not lost.
  void ResetTerminate() { attention_.fetch_and(static_cast<std::uint8_t>(~kStopRequested), std::memory_order_relaxed); }
  void SetResetTerminateOnCall(bool on) { resetTerminateOnCall_ = on; }
  bool TerminateRequested() const { return attention_.load(std::memory_order_relaxed) & kStopRequested; }
  // Whether the script running on this thread has been asked to stop. A
  // built-in or host function that may run long asks it in its loops and
  // returns early when it answers true; the script then stops as soon as
  // the function returns.
  static bool StopRequested() noexcept;
  bool Terminated() const { return lastTerminated_; }

  // After a failure: the message and the position "line:col" (or "").
  // The message keeps every byte of what the script threw, NULs included,
  // and is the thrown string itself, not a copy.
  const std::string& ErrorMessage() const;
  const std::string& ErrorPosition() const { return errorPosition_; }
  // "line:col" to column and line; false for anything else.
  static bool PositionToPoint(std::string_view position, int& col, int& line);

  // Installs (or with an empty function removes) the line hook; any thread.
  void SetLineHook(LineHook hook);

  // Evaluates an expression with this interpreter's symbols; while a script
  // is held in the line hook, that frame's locals are visible (as copies:
  // assignments do not reach the frame). On failure returns Empty and sets
  // error. Meant for an idle interpreter or one held in the line hook.
  Variant Evaluate(std::string_view expression, std::string& error);

  SymbolList Symbols() const;

  // True while a call of this interpreter runs.
  bool Running() const { return running_.load(std::memory_order_relaxed) > 0; }
  void SetMaxCallDepth(int depth) { maxCallDepth_ = depth < 1 ? 1 : depth; }

  // What the strings and arrays that this interpreter's scripts make may
  // hold together, in bytes (MemoryAccount::kDefaultLimit unless set): a
  // statement that would pass it fails with "Out of memory". Values made by
  // the host are not counted; values a script made count until the last
  // reference to them goes, wherever it is.
  void SetMemoryLimit(std::int64_t bytes) { account_->SetLimit(bytes); }
  std::int64_t MemoryLimit() const { return account_->Limit(); }
  std::int64_t MemoryHeld() const { return account_->Held(); }

private:
  friend class Compiler;
  friend struct ExecState;
  friend void RegisterBuiltins(Interpreter& unit);

  bool CompileTokens(const class TokenList& tokens, bool install);
  void SetError(std::string msg, int line, int col);
  void SetErrorText(Variant text, int line, int col);
  void RunInit();
  Variant Run(ExecState& st, const Function* fn, std::span<const Variant> args);
  Variant Dispatch(ExecState& st, std::size_t baseFrame);
  void CallHook(ExecState& st, int line, int col);
  ExecState& State();

  std::vector<std::string> lines_;
  std::string syntax_ = "C++Script";
  Interpreter* parent_ = nullptr;
  bool isGlobalUnit_ = false;

  std::unordered_map<std::string, std::shared_ptr<NativeFunc>> natives_;
  std::vector<std::string> nativeOrder_;
  std::unordered_map<std::string, std::shared_ptr<VarCell>> vars_;
  std::vector<std::string> varOrder_;
  std::shared_ptr<Program> program_;

  Variant errorMessage_;  // a string, charged to the script that made it or to nobody
  std::string errorPosition_;
  // What a running script looks at when a statement starts, as bits of one
  // word so that the dispatch loop reads a single value: the stop request
  // and whether a line hook is installed.
  static constexpr std::uint8_t kStopRequested = 1;
  static constexpr std::uint8_t kHookInstalled = 2;
  std::atomic<std::uint8_t> attention_{0};
  bool lastTerminated_ = false;
  bool resetTerminateOnCall_ = true;
  std::atomic<int> running_{0};
  int maxCallDepth_ = kDefaultMaxCallDepth;

  std::mutex hookMutex_;
  std::shared_ptr<LineHook> hook_;

  std::unique_ptr<ExecState> state_;
  // Lives on after the interpreter while values charged to it do.
  MemoryAccount* const account_ = MemoryAccount::Create();
  // The frame held in the line hook, for Evaluate.
  std::atomic<ExecState*> heldState_{nullptr};
};

}  // namespace cscript
