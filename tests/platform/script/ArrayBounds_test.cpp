// Array bounds at the ends of the 64-bit range: every bound a script can ask
// for either makes an array whose bounds read back as asked, or fails with
// "Index out of bounds" or "Out of memory" at the statement that asked; none
// wraps around (the sanitizer build would tell).
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

using cscript::Interpreter;
using cscript_test::RunScript;

// One parameter of the suite: a label that also becomes the test name, a whole script, and the
// text RunScript is expected to give. That text is either the returned value or "error: message at
// line:column".
struct BoundsCase {
  const char* name;
  const char* source;
  const char* expected;
};

#define MAIN(body) "variant main() {\nlong most = 9223372036854775807;\nlong least = -most - 1;\n" body "\n}"

const BoundsCase kBounds[] = {
    {"growing to the highest bound", MAIN("variant a = VarArrayCreate([-5, 5], varInteger);\nVarArrayRedim(a, most);\nreturn a;"),
     "error: Out of memory at 5:1"},
    {"growing a zero-based array to the highest bound", MAIN("variant a = [1, 2];\nVarArrayRedim(a, most);\nreturn a;"),
     "error: Out of memory at 5:1"},
    {"shrinking to the lowest bound", MAIN("variant a = VarArrayCreate([-5, 5], varInteger);\nVarArrayRedim(a, least);\nreturn a;"),
     "error: Index out of bounds at 5:1"},
    {"shrinking a high array to the lowest bound",
     MAIN("variant a = VarArrayCreate([5, 10], varInteger);\nVarArrayRedim(a, least);\nreturn a;"),
     "error: Index out of bounds at 5:1"},
    {"shrinking below the low bound", MAIN("variant a = [1, 2, 3];\nVarArrayRedim(a, -2);\nreturn a;"),
     "error: Index out of bounds at 5:1"},
    {"shrinking to empty", MAIN("variant a = [1, 2, 3];\nVarArrayRedim(a, -1);\nreturn [Length(a), VarArrayHighBound(a, 1)];"),
     "[0, -1]"},
    {"the whole range", MAIN("variant a = VarArrayCreate([least, most], varInteger);\nreturn a;"),
     "error: Out of memory at 4:1"},
    {"from the lowest bound up", MAIN("variant a = VarArrayCreate([least, 0], varInteger);\nreturn a;"),
     "error: Out of memory at 4:1"},
    {"up to the highest bound", MAIN("variant a = VarArrayCreate([0, most], varInteger);\nreturn a;"),
     "error: Out of memory at 4:1"},
    {"a high bound far below the low one", MAIN("variant a = VarArrayCreate([most, least], varInteger);\nreturn a;"),
     "error: Index out of bounds at 4:1"},
    {"one element at the highest index",
     MAIN("variant a = VarArrayCreate([most, most], varInteger);\na[most] = 7;\n"
          "return [VarArrayLowBound(a, 1) == most, VarArrayHighBound(a, 1) == most, Length(a), a[most]];"),
     "[True, True, 1, 7]"},
    {"one element at the lowest index",
     MAIN("variant a = VarArrayCreate([least, least], varInteger);\na[least] = 7;\nVarArrayRedim(a, least);\n"
          "return [VarArrayLowBound(a, 1) == least, VarArrayHighBound(a, 1) == least, Length(a), a[least]];"),
     "[True, True, 1, 7]"},
    {"the highest index emptied",
     MAIN("variant a = VarArrayCreate([most, most], varInteger);\nVarArrayRedim(a, most - 1);\n"
          "return [Length(a), VarArrayHighBound(a, 1) == most - 1];"),
     "[0, True]"},
    {"an empty array below the highest index",
     MAIN("variant a = VarArrayCreate([most, most - 1], varInteger);\nreturn [Length(a), VarArrayHighBound(a, 1) == most - 1];"),
     "[0, True]"},
    {"growing past the highest index",
     MAIN("variant a = VarArrayCreate([most - 1, most], varInteger);\nVarArrayRedim(a, most);\nVarArrayRedim(a, most + 1);\nreturn a;"),
     "error: Index out of bounds at 6:1"},
    {"an index past the highest one", MAIN("variant a = VarArrayCreate([most, most], varInteger);\nreturn a[least];"),
     "error: Index out of bounds at 5:1"},
};

class ArrayBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(ArrayBounds, ReadBackOrFailAtTheirStatement) {
  const BoundsCase& c = GetParam();
  // Each case gets a fresh interpreter, so no variables or memory charge carry over from an
  // earlier case.
  Interpreter in;
  EXPECT_EQ(RunScript(in, c.source), c.expected);
  // Whether the script returned a value or failed, nothing may stay charged to the interpreter's
  // memory account once the run is over.
  EXPECT_EQ(in.MemoryHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, ArrayBounds, ::testing::ValuesIn(kBounds), [](const auto& info) {
  std::string name;
  // GoogleTest names allow only letters, digits and underscores, so each other character becomes
  // '_'; "the whole range" becomes the_whole_range. The cast keeps isalnum from receiving a
  // negative char, which is undefined behaviour.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
