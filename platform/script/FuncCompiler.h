// The compiler of one function: the initialiser, a script function or the
// expression of an Evaluate; Compiler makes one for each function it
// compiles. The statements are compiled in CompilerStatements.cpp, the
// expressions in CompilerExpressions.cpp; the instruction emission and the
// scopes of locals, which both use, are here.
// Internal to the compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/script/Code.h"
#include "platform/script/Compiler.h"
#include "platform/script/Parser.h"
#include "tree/BulkMemory.h"

namespace cscript {

[[noreturn]] inline void Fail(const std::string& msg, const Node& at) { throw CompileError(msg, at.line, at.col); }

class FuncCompiler {
public:
  FuncCompiler(Compiler& c, Function& fn, bool isInit) : c_(c), fn_(fn), isInit_(isInit) {}

  // The body of f, a FuncDef from ParseItem, read from the program's tokens;
  // its own declarations declare locals locals.
  void CompileBody(const Node& f, std::size_t locals);
  void InitItem(const Node& item);
  void FinishInit();
  void CompileEval(const Node& e, const std::vector<std::string>& keys);

private:
  struct Ctx {
    bool isLoop;                 // loop (break and continue) or switch (break)
    std::size_t tryDepth;        // active tries when entered
    std::vector<std::size_t> breaks, continues;
  };
  struct TryCtx {
    const Node* finallyBlock;  // null when the try has no finally
  };
  struct Binding {
    int slot;
    std::size_t scope;  // the number of scopes open where it was declared
  };
  // The locals a name stands for, innermost on top. Most names stand for one
  // local at a time: only a name declared again in an inner scope puts the
  // outer one below.
  struct Bindings {
    Binding top{};
    std::size_t count = 0;
    std::vector<Binding> below;
    void Push(const Binding& b) {
      if (count) below.push_back(top);
      top = b;
      ++count;
    }
    void Pop() {
      if (--count) {
        top = below.back();
        below.pop_back();
      }
    }
  };
  // The names of a function's locals with their bindings, in one table
  // without an allocation per name: a function may have tens of thousands.
  // The table keeps its own copy of each name in capitals, in blocks of
  // characters: the statement that declared it is let go after it is
  // compiled.
  class Names {
  public:
    void Reserve(std::size_t n) {
      names_.reserve(n);
      if (2 * n > slots_.size()) Rehash(2 * n);
    }
    // The index of key's entry, made when missing.
    std::size_t Add(std::string_view key) {
      if (2 * (names_.size() + 1) > slots_.size()) Rehash(2 * (names_.size() + 1));
      const std::size_t h = std::hash<std::string_view>()(key);
      std::size_t at = h & (slots_.size() - 1);
      for (; slots_[at]; at = (at + 1) & (slots_.size() - 1)) {
        const Name& n = names_[slots_[at] - 1];
        if (n.hash == h && n.key == key) return slots_[at] - 1;
      }
      names_.push_back(Name{Keep(key), h, {}});
      slots_[at] = static_cast<std::uint32_t>(names_.size());
      return names_.size() - 1;
    }
    // The bindings of key, or null when it has none.
    const Bindings* Find(std::string_view key) const {
      if (slots_.empty()) return nullptr;
      const std::size_t h = std::hash<std::string_view>()(key);
      for (std::size_t at = h & (slots_.size() - 1); slots_[at]; at = (at + 1) & (slots_.size() - 1)) {
        const Name& n = names_[slots_[at] - 1];
        if (n.hash == h && n.key == key) return &n.bindings;
      }
      return nullptr;
    }
    Bindings& operator[](std::size_t k) { return names_[k].bindings; }

  private:
    struct Name {
      std::string_view key;
      std::size_t hash;
      Bindings bindings;
    };
    std::string_view Keep(std::string_view key) {
      if (key.size() > textLeft_) {
        const std::size_t bytes = std::max<std::size_t>(key.size(), std::size_t{16} << 10);
        texts_.push_back(std::make_unique<char[]>(bytes));
        textNext_ = texts_.back().get();
        textLeft_ = bytes;
      }
      char* at = textNext_;
      std::copy(key.begin(), key.end(), at);
      textNext_ += key.size();
      textLeft_ -= key.size();
      return std::string_view(at, key.size());
    }
    void Rehash(std::size_t atLeast) {
      std::size_t size = 16;
      while (size < atLeast) size *= 2;
      slots_.assign(size, 0);
      for (std::size_t k = 0; k < names_.size(); ++k) {
        std::size_t at = names_[k].hash & (size - 1);
        while (slots_[at]) at = (at + 1) & (size - 1);
        slots_[at] = static_cast<std::uint32_t>(k + 1);
      }
    }
    std::vector<Name> names_;
    std::vector<std::uint32_t> slots_;  // entry in names_ plus one, 0 where free
    std::vector<std::unique_ptr<char[]>> texts_;  // the names' characters
    char* textNext_ = nullptr;
    std::size_t textLeft_ = 0;
  };
  static constexpr std::size_t kNoLocal = SIZE_MAX;
  struct Declared {
    std::size_t name;  // its entry in names_
    std::size_t local;               // its entry in fn_.locals, or kNoLocal
  };

  std::int32_t Here() const { return static_cast<std::int32_t>(fn_.code.size()); }
  // The code and positions of a long function reach tens of megabytes.
  template <class Vector>
  static void Grow(Vector& v) {
    ReserveAdvised(v, std::max<std::size_t>(64, 2 * v.capacity()));
  }
  std::size_t Emit(Op op, std::int32_t a, std::int32_t b, int delta) {
    if (posDirty_) {
      if (!fn_.positions.empty() && fn_.positions.back().pc == Here()) {
        fn_.positions.back() = PosEntry{Here(), curLine_, curCol_};
      } else {
        if (fn_.positions.size() == fn_.positions.capacity()) Grow(fn_.positions);
        fn_.positions.push_back(PosEntry{Here(), curLine_, curCol_});
      }
      posDirty_ = false;
    }
    if (!c_.TakeInstruction()) throw CompileError("Program too large", curLine_, curCol_);
    if (fn_.code.size() == fn_.code.capacity()) Grow(fn_.code);
    fn_.code.push_back(Instr{op, 0, pendingLine_ ? std::uint8_t{1} : std::uint8_t{0}, 0, a, b, 0});
    pendingLine_ = false;
    depth_ += delta;
    if (depth_ > fn_.maxStack) fn_.maxStack = depth_;
    return fn_.code.size() - 1;
  }
  void Patch(std::size_t at, std::int32_t target) { fn_.code[at].a = target; }
  void SetPos(const Node& n) {
    if (n.line != curLine_ || n.col != curCol_) {
      curLine_ = n.line;
      curCol_ = n.col;
      posDirty_ = true;
    }
  }
  // The next instruction starts a statement: the stop request and the line
  // hook are checked before it runs.
  void Line(const Node& n) {
    SetPos(n);
    pendingLine_ = true;
  }
  void Finish() {
    if (next_ > fn_.numSlots) fn_.numSlots = next_;
    fn_.maxStack += 2;
  }

  // Every name has a stack of the locals it stands for, innermost on top, and
  // every scope remembers where its declarations begin: declaring, finding a
  // name and closing a scope cost as much as the names they touch, not as
  // many as the function has (a module may hold tens of thousands).
  void PushScope() { scopeMarks_.push_back(declared_.size()); }
  void PopScope() {
    const std::size_t mark = scopeMarks_.back();
    c_.CountNameSteps(declared_.size() - mark);
    for (std::size_t k = declared_.size(); k-- > mark;) {
      const Declared& d = declared_[k];
      names_[d.name].Pop();
      if (d.local != kNoLocal && fn_.locals[d.local].endPc < 0) fn_.locals[d.local].endPc = Here();
    }
    declared_.resize(mark);
    scopeMarks_.pop_back();
  }
  int DeclareLocal(std::string_view key, const Node& at, int startPc) {
    const std::size_t name = names_.Add(key);
    const Bindings& bindings = names_[name];
    if (bindings.count && bindings.top.scope == scopeMarks_.size())
      Fail("Identifier redeclared: '" + at.name + "'", at);
    int slot = next_++;
    if (next_ > 60000) Fail("Too many local variables", at);
    Bind(name, slot, fn_.locals.size());
    LocalInfo& local = fn_.locals.emplace_back();
    local.key = key;
    local.slot = slot;
    local.startPc = startPc;
    local.endPc = -1;
    return slot;
  }
  void Bind(std::size_t name, int slot, std::size_t local) {
    c_.CountNameSteps(1);
    names_[name].Push(Binding{slot, scopeMarks_.size()});
    declared_.push_back(Declared{name, local});
  }
  int Temp() { return next_++; }
  bool FindLocal(std::string_view key, int& slot) {
    c_.CountNameSteps(1);
    const Bindings* f = names_.Find(key);
    if (!f || !f->count) return false;
    slot = f->top.slot;
    return true;
  }
  TypeKind LocalType(int slot) const {
    const auto at = static_cast<std::size_t>(slot);
    return at < localTypes_.size() ? localTypes_[at] : TypeKind::Variant;
  }
  void SetLocalType(int slot, TypeKind t) {
    const auto at = static_cast<std::size_t>(slot);
    if (at >= localTypes_.size()) localTypes_.resize(at + 1, TypeKind::Variant);
    localTypes_[at] = t;
  }

  // ---- statements (CompilerStatements.cpp) ----

  void Statement(const Node& s);
  void CloseCtx(std::int32_t cont, std::int32_t end);
  void LeaveTries(std::size_t depth);
  void TryStatement(const Node& s);
  void FinallyBothWays(const Node& fin, std::size_t handler);
  void LocalDecl(const Node& d, bool line = true);
  void FuseCountingLoop(std::int32_t cont, std::int32_t body, std::size_t entry);
  void LoopIf(const Node& e, std::int32_t target);
  std::size_t CondJump(const Node& e);
  // The instructions of one kind of conditional jump.
  struct JumpOps {
    Op localConst, localLocal, values, test;
  };
  std::size_t CompareJump(const Node& e, std::int32_t target, const JumpOps& ops);

  // ---- expressions (CompilerExpressions.cpp) ----

  void PushConst(const Variant& v);
  static bool IsLiteral(const Node& n) {
    return n.kind == NK::IntLit || n.kind == NK::FloatLit || n.kind == NK::StrLit || n.kind == NK::BoolLit;
  }

  struct Target {
    enum Kind { Local, Global } kind;
    int index;
    TypeKind type;
  };

  Target ResolveTarget(const Node& id);
  void Load(const Target& t) { Emit(t.kind == Target::Local ? Op::LdL : Op::LdG, t.index, 0, 1); }
  void Store(const Target& t) { Emit(t.kind == Target::Local ? Op::StL : Op::StG, t.index, static_cast<int>(t.type), -1); }
  void StoreIndexed(const Target& t) { Emit(t.kind == Target::Local ? Op::StIdxL : Op::StIdxG, t.index, 0, -2); }
  // Pushes the element of t at the index kept in the local slot.
  void ReloadElement(const Target& t, int slot) {
    Load(t);
    Emit(Op::LdL, slot, 0, 1);
    Emit(Op::Idx, 0, 0, -1);
  }

  void Discard(const Node& e);
  void Expr(const Node& e);
  void OperatorChain(const Node& top);
  bool FusedBinary(const Node& e);
  void ChainStep(const Node& e);
  bool Call(const Node& e, bool wantValue);
  void Assign(const Node& e, bool wantValue);
  void IncDec(const Node& e, bool wantValue);

  Compiler& c_;
  Function& fn_;
  bool isInit_;
  int curLine_ = 0, curCol_ = 0;
  bool posDirty_ = false;
  bool pendingLine_ = false;
  int next_ = 0;
  int depth_ = 0;
  Names names_;
  std::vector<Declared> declared_;      // the bindings of the open scopes, in order
  std::vector<std::size_t> scopeMarks_; // per open scope: where its declarations begin in declared_
  std::vector<TypeKind> localTypes_;    // by slot; temporaries and slots past the end are Variant
  std::vector<Ctx> ctx_;
  std::vector<TryCtx> tries_;

  friend class cscript::Compiler;

public:
  void SetParamTypes(const Node& f);
};

}  // namespace cscript
