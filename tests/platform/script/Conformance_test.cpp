// The dialect's conformance table: small scripts with their expected results
// or errors. Each script defines main(); results are written as the
// ScriptTestSupport Show function prints them (doubles end in "d").
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

// One row of the conformance table: a script, the label it runs under and the exact text RunScript
// must return for it. The comparison is a plain string equality, so spacing, quoting and letter
// case in the expected text all matter.
struct Case {
  // Human-readable label. CaseName turns it into the test name and PrintTo prints it, so it should
  // stay unique after punctuation and spaces are replaced.
  const char* name;
  // A complete script that must define main(). Most rows build it with MAIN, but rows that need
  // functions or globals outside main, such as "recursion" or "globals initialise in order", spell
  // out the whole source, and their positions count from its first line.
  const char* source;
  // The result comes in one of three shapes: a value as Show prints it, such as "[3, -3, 1, -1]"
  // or "(empty)"; "error: message at line:column" for an uncaught runtime error; or "compile
  // error: message at line:column" when the source does not compile. Strings appear quoted and
  // booleans as True or False.
  const char* expected;
};

#define MAIN(body) "variant main() {\n" body "\n}"

// Each row becomes one test, grouped by the comments inside the table. Worked rows: "precedence"
// evaluates 1 + 6 - 2 with integer division and gives 5. "int division truncates" gives -7 / 2 =
// -3 and -7 % 3 = -1, the sign following the dividend. "byte and word" stores 300 as 300 - 256 =
// 44 and -1 as 65535. "switch falls through" enters at case 2, adds 2 and then 3 before break,
// giving 5.
const Case kCases[] = {
    // Arithmetic and operators
    {"precedence", MAIN("return 1 + 2 * 3 - 4 / 2;"), "5"},
    {"int division truncates", MAIN("return [7 / 2, -7 / 2, 7 % 3, -7 % 3];"), "[3, -3, 1, -1]"},
    {"double division", MAIN("return 7.0 / 2;"), "3.5d"},
    {"mixed int double", MAIN("return 1 + 0.5;"), "1.5d"},
    {"string concatenation", MAIN("return [\"a\" + 1 + 2, 1 + 2 + \"a\", \"x\" + 1.5 + true];"),
     "[\"a12\", \"3a\", \"x1.5True\"]"},
    {"numeric string in arithmetic", MAIN("return \"10\" - 3;"), "7"},
    {"bitwise and shifts", MAIN("return [(5 & 3) | 8 ^ 1, ~0, 1 << 4, -16 >> 2, 0xFF + 1];"), "[9, -1, 16, -4, 256]"},
    {"comparisons", MAIN("return [\"abc\" < \"abd\", \"10\" == 10, 2 == 2.0, true == 1, 3 != 3, null == null];"),
     "[True, True, True, True, False, True]"},
    {"string compare is bytewise", MAIN("return [\"B\" < \"a\", \"\\xE4\" > \"z\"];"), "[True, True]"},
    {"short circuit and", MAIN("int n = 0;\nbool b = false && (1 / n == 0);\nreturn b;"), "False"},
    {"short circuit or", MAIN("return true || (1 / 0);"), "True"},
    {"not and negation", MAIN("return [!true, !0, -(3), -2.5];"), "[False, True, -3, -2.5d]"},
    {"conditional", MAIN("return 3 > 2 ? \"yes\" : \"no\";"), "\"yes\""},
    {"nested conditional", MAIN("int x = 5;\nreturn x < 3 ? 1 : x < 6 ? 2 : 3;"), "2"},
    {"int wraps at 32 bits", MAIN("int x = 2147483647;\nx++;\nreturn x;"), "-2147483648"},
    {"adding a local to a local keeps the target's type",
     MAIN("int i = 2147483647, one = 1;\ni += one;\nbyte b = 250, ten = 10;\nb = b + ten;\n"
          "string s = \"ab\", t = \"c\";\ns += t;\ns = s + s;\ndouble d = 0.5, e = 1;\nd += e;\n"
          "variant v = 1, w = 2.5;\nv += w;\nlong l = 3;\nl += l;\nreturn [i, b, s, d, v, l];"),
     "[-2147483648, 4, \"abcabc\", 1.5d, 3.5d, 6]"},
    {"long keeps 64 bits", MAIN("long y = 2147483647;\ny++;\nreturn y;"), "2147483648"},
    {"int64 arithmetic wraps", MAIN("long y = 9223372036854775807;\nreturn y + 1;"), "-9223372036854775808"},
    // Typed variables convert on assignment
    {"double to int rounds half to even", MAIN("int a = 2.5;\nint b = 3.5;\nint c = -2.5;\nint d = 2.6;\nreturn [a, b, c, d];"),
     "[2, 4, -2, 3]"},
    {"string to int", MAIN("int k = \"12\";\nreturn k + 1;"), "13"},
    {"int to string", MAIN("string s = 12;\nreturn s + 1;"), "\"121\""},
    {"string to bool", MAIN("bool a = \"TRUE\";\nbool b = \"false\";\nbool c = \"2\";\nreturn [a, b, c];"),
     "[True, False, True]"},
    {"int to double", MAIN("double d = 3;\nreturn d / 2;"), "1.5d"},
    {"byte and word", MAIN("byte b = 300;\nword w = -1;\nreturn [b, w];"), "[44, 65535]"},
    {"bool to int", MAIN("int i = true;\nreturn i;"), "-1"},
    {"zero values", MAIN("int i; double d; string s; bool b; variant v;\nreturn [i, d, s, b, v];"),
     "[0, 0d, \"\", False, (empty)]"},
    {"cast functions", MAIN("return [int(3.7), string(5), double(\"2,5\"), bool(0)];"),
     "[4, \"5\", 2.5d, False]"},
    {"conversion error", MAIN("int i = \"abc\";\nreturn i;"),
     "error: Could not convert variant of type (String) into type (Integer) at 2:1"},
    {"null in arithmetic", MAIN("variant v = null;\nreturn v + 1;"),
     "error: Could not convert variant of type (Null) into type (Double) at 3:1"},
    {"empty in arithmetic", MAIN("variant v;\nreturn [v + 1, v + \"s\"];"), "[1, \"s\"]"},
    {"double to string", MAIN("return [\"\" + 0.1, \"\" + 1e20, \"\" + 2.0, \"\" + -0.5];"),
     "[\"0.1\", \"1e+20\", \"2\", \"-0.5\"]"},
    // Arrays
    {"array literal and index", MAIN("variant a = [10, 20, 30];\nreturn [a[0], a[2], Length(a)];"), "[10, 30, 3]"},
    {"declared array", MAIN("int a[4];\na[2] = 7;\na[3] += 2;\na[1]++;\nreturn a;"), "[0, 1, 7, 2]"},
    {"declared string array", MAIN("string s[2];\ns[1] = s[1] + \"x\";\nreturn s;"), "[\"\", \"x\"]"},
    {"array value semantics", MAIN("variant a = [1, 2];\nvariant b = a;\nb[0] = 9;\nreturn [a[0], b[0]];"), "[1, 9]"},
    {"array argument is a copy",
     "void f(variant a) { a[0] = 5; }\nvariant main() {\nvariant a = [1];\nf(a);\nreturn a[0];\n}", "1"},
    {"array out of bounds", MAIN("variant a = [1, 2];\nreturn a[2];"), "error: Index out of bounds at 3:1"},
    {"array negative index", MAIN("int a[2];\na[-1] = 3;\nreturn 0;"), "error: Index out of bounds at 3:1"},
    {"index of non-array", MAIN("int x = 3;\nreturn x[0];"), "error: Array expected at 3:1"},
    {"VarArrayCreate and bounds",
     MAIN("variant a = VarArrayCreate([1, 3], varInteger);\na[1] = 5;\nreturn [VarArrayLowBound(a, 1), "
          "VarArrayHighBound(a, 1), a[1], a[3]];"),
     "[1, 3, 5, 0]"},
    {"VarArrayCreate of variants", MAIN("variant a = VarArrayCreate([0, 1], varVariant);\nreturn a;"),
     "[(empty), (empty)]"},
    {"VarArrayRedim keeps elements",
     MAIN("variant a = [1, 2, 3];\nVarArrayRedim(a, 4);\na[4] = 9;\nVarArrayRedim(a, 1);\nreturn [a, "
          "VarArrayHighBound(a, 1)];"),
     "[[1, 2], 1]"},
    {"nested arrays", MAIN("variant a = [[1, 2], [3]];\nreturn a[0][1] + a[1][0];"), "5"},
    {"byte array convention", MAIN("variant b = [3, 0x10, 0x01, 0x1FF];\nreturn b[0] + Length(b);"), "7"},
    {"string indexing", MAIN("return \"abc\"[2];"), "\"b\""},
    {"array in boolean context", MAIN("variant a = [1];\nif (a) return 1;\nreturn 0;"),
     "error: Could not convert variant of type (Array) into type (Boolean) at 3:1"},
    // Statements
    {"if else chain",
     MAIN("int x = 5;\nif (x < 3) return \"a\";\nelse if (x < 6) return \"b\";\nelse return \"c\";"), "\"b\""},
    {"while loop", MAIN("int i = 0, s = 0;\nwhile (i < 5) { s += i; i++; }\nreturn s;"), "10"},
    {"do while runs once", MAIN("int i = 10;\ndo { i++; } while (i < 5);\nreturn i;"), "11"},
    {"for with break and continue",
     MAIN("int s = 0;\nfor (int i = 0; i < 10; i++) {\nif (i == 7) break;\nif (i % 2) continue;\ns += i;\n}\nreturn s;"),
     "12"},
    {"counting loop never entered", MAIN("int n = 0;\nfor (int i = 5; i < 3; i++) n++;\nreturn n;"), "0"},
    {"counting loop against a local bound", MAIN("int n = 3, s = 0;\nfor (int i = 0; i <= n; i++) s += i;\nreturn s;"), "6"},
    {"counting loop variable changed in the body",
     MAIN("int s = 0;\nfor (int i = 0; i < 10; i++) { s++; i += 2; }\nreturn s;"), "4"},
    {"counting loop wraps at 32 bits",
     MAIN("int k = 0;\nfor (int i = 2147483646; i > 0; i++) k++;\nreturn k;"), "2"},
    {"nested counting loops with continue",
     MAIN("int s = 0;\nfor (int i = 0; i < 4; i++)\nfor (int j = 0; j < 4; j++) { if (j == i) continue; s++; }\nreturn s;"),
     "12"},
    {"loop on a double bound", MAIN("int n = 0;\nfor (double x = 0; x < 1; x += 0.25) n++;\nreturn n;"), "4"},
    {"while with a compound condition", MAIN("int i = 0;\nwhile (i < 10 && i * i < 20) i++;\nreturn i;"), "5"},
    {"for without parts", MAIN("int i = 0;\nfor (;;) { if (++i == 3) break; }\nreturn i;"), "3"},
    {"for with expression lists", MAIN("int a, b;\nfor (a = 0, b = 10; a < b; a++, b--) ;\nreturn [a, b];"),
     "[5, 5]"},
    {"nested loops break inner only",
     MAIN("int n = 0;\nfor (int i = 0; i < 3; i++)\nfor (int j = 0; j < 3; j++) { if (j == 1) break; n++; }\nreturn n;"),
     "3"},
    {"continue in do while", MAIN("int i = 0, s = 0;\ndo { i++; if (i == 2) continue; s += i; } while (i < 4);\nreturn s;"),
     "8"},
    {"switch falls through", MAIN("int r = 0;\nswitch (2) {\ncase 1: r += 1;\ncase 2: r += 2;\ncase 3: r += 3; break;\ncase 4: r += 4;\n}\nreturn r;"),
     "5"},
    {"switch default", MAIN("string r;\nswitch (\"x\") {\ncase \"a\": r = \"A\"; break;\ndefault: r = \"D\";\n}\nreturn r;"),
     "\"D\""},
    {"switch on strings", MAIN("switch (\"b\") {\ncase \"a\": return 1;\ncase \"b\": return 2;\n}\nreturn 0;"), "2"},
    {"switch continue reaches loop",
     MAIN("int s = 0;\nfor (int i = 0; i < 4; i++) {\nswitch (i) { case 1: continue; default: s += i; }\n}\nreturn s;"),
     "5"},
    {"block scopes", MAIN("int x = 1;\n{ int x = 2; x++; }\nreturn x;"), "1"},
    {"empty statement", MAIN(";;\nreturn 1;"), "1"},
    {"case insensitive names", MAIN("int Count = 1;\nreturn count + COUNT;"), "2"},
    {"pre and post increment", MAIN("int i = 5;\nint j = i++;\nint k = ++i;\nint m = i--;\nreturn [i, j, k, m];"),
     "[6, 5, 7, 7]"},
    {"compound assignments",
     MAIN("int x = 10;\nx -= 3; x *= 2; x /= 4; x %= 2; x |= 8; x &= 12; x ^= 1; x <<= 2; x >>= 1;\nreturn x;"), "18"},
    {"assignment is an expression", MAIN("int a, b;\na = b = 4;\nreturn a + b;"), "8"},
    {"element compound and increment", MAIN("variant a = [1, 2];\na[1] += 5;\nint old = a[1]++;\nreturn [a, old];"),
     "[[1, 8], 7]"},
    {"string append", MAIN("string s = \"\";\nfor (int i = 0; i < 3; i++) s = s + i;\ns += \"!\";\nreturn s;"),
     "\"012!\""},
    // Functions
    {"recursion", "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\nvariant main() { return fib(15); }",
     "610"},
    {"forward call", "variant main() { return later(2); }\nint later(int x) { return x * 3; }", "6"},
    {"default parameters", "int f(int a, int b = 10, string c = \"x\") { return a + b + Length(c); }\nvariant main() { return [f(1), f(1, 2), f(1, 2, \"abc\")]; }",
     "[12, 4, 6]"},
    {"parameters convert", "string f(string s) { return s + \"!\"; }\nvariant main() { return f(5); }", "\"5!\""},
    {"result converts", "int f() { return \"42\"; }\nvariant main() { return f() + 1; }", "43"},
    {"void gives empty", "void f() { return; }\nvariant main() { return f(); }", "(empty)"},
    {"no return gives empty", "int f() { }\nvariant main() { return f(); }", "(empty)"},
    {"globals initialise in order", "int a = 1;\nint b = a + 1;\n{ b = b * 10; }\nvariant main() { return b; }", "20"},
    {"global arrays", "int g[3];\n{ g[1] = 4; }\nvariant main() { g[2] = g[1] + 1; return g; }", "[0, 4, 5]"},
    {"prototype then definition", "int f(int a);\nvariant main() { return f(1); }\nint f(int a) { return a + 1; }", "2"},
    // Exceptions
    {"throw and catch", MAIN("try { throw \"boom\"; } catch { return ExceptionMessage(); }"), "\"boom\""},
    {"runtime error caught", MAIN("try { int z = 0; return 1 / z; } catch { return \"c:\" + ExceptionMessage(); }"),
     "\"c:Division by zero\""},
    {"catch with parameter", MAIN("try { throw \"e1\"; } catch (e) { return ExceptionMessage(); }"), "\"e1\""},
    {"finally on both paths",
     "string log = \"\";\nvoid f(bool fail) { try { if (fail) throw \"x\"; log += \"t\"; } finally { log += \"f\"; } }\n"
     "variant main() { f(false); try { f(true); } catch { log += \"c:\" + ExceptionMessage(); } return log; }",
     "\"tffc:x\""},
    {"return through finally",
     "string log = \"\";\nint f() { try { return 1; } finally { log += \"f\"; } return 2; }\nvariant main() { return [f(), log]; }",
     "[1, \"f\"]"},
    {"break through finally",
     MAIN("string log = \"\";\nfor (int i = 0; i < 5; i++) { try { if (i == 2) break; log += i; } finally { log += \"f\"; } }\nreturn log;"),
     "\"0f1ff\""},
    // A finally block run on the way out of loops inside its try: its break
    // and continue belong to the loops around the try.
    {"break in finally run by a return",
     "string log = \"\";\nint f() { while (true) { try { while (true) { return 5; } } finally { log += \"f\"; break; } }\n"
     "return 7; }\nvariant main() { return [f(), log]; }",
     "[7, \"f\"]"},
    {"continue in finally run by a return",
     "int f() { int i = 0; while (i < 3) { i++; try { while (true) { return -1; } } finally { continue; } }\n"
     "return i; }\nvariant main() { return f(); }",
     "3"},
    {"break in finally without a loop around the try",
     "void f() {\ntry { while (true) { return; } } finally { break; }\n}\nvariant main() { f(); return 1; }",
     "compile error: 'break' outside a loop at 2:44"},
    {"catch and finally", MAIN("string s = \"\";\ntry { throw \"a\"; } catch { s += \"c\"; } finally { s += \"f\"; }\nreturn s;"),
     "\"cf\""},
    {"error in catch runs finally",
     "string log = \"\";\nvoid f() { try { throw \"a\"; } catch { throw \"b\"; } finally { log += \"f\"; } }\n"
     "variant main() { try { f(); } catch { log += ExceptionMessage(); } return log; }",
     "\"fb\""},
    {"rethrow from catch", MAIN("try { try { throw \"in\"; } catch { throw \"out:\" + ExceptionMessage(); } } catch { return ExceptionMessage(); }"),
     "\"out:in\""},
    {"error unwinds calls", "int g(int x) { return x / 0; }\nint f() { return g(3) + 1; }\nvariant main() { try { return f(); } catch { return 7; } }",
     "7"},
    {"uncaught error position in callee", "int g(int x) {\n  int y = x;\n  return y / 0;\n}\nvariant main() { return g(3); }",
     "error: Division by zero at 3:3"},
    {"uncaught throw", MAIN("throw \"custom \" + 42;"), "error: custom 42 at 2:1"},
    {"double division by zero", MAIN("return 1.0 / 0;"), "error: Division by zero at 2:1"},
    {"modulo by zero", MAIN("return 5 % 0;"), "error: Division by zero at 2:1"},
    {"stack overflow", "int r(int n) { return r(n + 1); }\nvariant main() { return r(0); }", "error: Stack overflow at 1:16"},
    {"stack overflow is catchable", "int r(int n) { return r(n + 1); }\nvariant main() { try { r(0); } catch { return ExceptionMessage(); } }",
     "\"Stack overflow\""},
    // Lexical
    {"comments", "/* a\n block */ variant main() { // line\nreturn /* inline */ 1; }", "1"},
    {"escapes", MAIN("return \"a\\tb\\x41\\\\\\\"\\'\" + 'q';"), "\"a\tbA\\\"'q\""},
    {"language directive", "#language C++Script\nvariant main() { return 1; }", "1"},
    {"numbers", MAIN("return [0x10, 1e3, .5, 1.5e-1, 007];"), "[16, 1000d, 0.5d, 0.15d, 7]"},
    // Built-in functions
    {"string functions",
     MAIN("return [Copy(\"abcdef\", 2, 3), Pos(\"cd\", \"abcdef\"), UpperCase(\"aB\"), LowerCase(\"aB\"), "
          "Trim(\"  x \"), Length(\"abc\"), Copy(\"abc\", 5, 1), Pos(\"z\", \"abc\")];"),
     "[\"bcd\", 3, \"AB\", \"ab\", \"x\", 3, \"\", 0]"},
    {"number texts",
     MAIN("return [IntToStr(-5), IntToHex(255, 4), StrToInt(\"42\"), StrToIntDef(\"x\", 7), FloatToStr(2.5), "
          "StrToFloat(\"1,25\")];"),
     "[\"-5\", \"00FF\", 42, 7, \"2.5\", 1.25d]"},
    {"StrToInt rejects garbage", MAIN("return StrToInt(\"12a\");"), "error: '12a' is not a valid integer value at 2:1"},
    {"Format", MAIN("return Format(\"%d|%5.2f|%-3s|%x|%X|%%|%03d\", [42, 3.14159, \"ab\", 255, 255, 7]);"),
     "\"42| 3.14|ab |ff|FF|%|007\""},
    {"Format with missing argument", MAIN("return Format(\"%d %d\", [1]);"),
     "error: Format '%d %d' invalid or incompatible with argument at 2:1"},
    {"Chr and Ord", MAIN("return [Chr(65), Ord(\"a\"), Ord(\"\\xB0\")];"), "[\"A\", 97, 176]"},
    {"math functions",
     MAIN("return [Abs(-3), Abs(-2.5), Round(2.5), Round(3.5), Round(-2.5), Trunc(-2.7), Min(3, 2), Max(3, 2.5)];"),
     "[3, 2.5d, 2, 4, -2, -2, 2, 3]"},
    {"Random range", MAIN("int r = Random(10);\nreturn r >= 0 && r < 10;"), "True"},
    {"dates", MAIN("return [EncodeDate(2024, 1, 2), FormatDateTime(\"yyyy-mm-dd hh:nn:ss.zzz\", EncodeDate(2024, 1, 2) + EncodeTime(13, 4, 5, 6))];"),
     "[45293d, \"2024-01-02 13:04:05.006\"]"},
    {"invalid date", MAIN("return EncodeDate(2023, 2, 29);"), "error: Invalid argument to date encode at 2:1"},
    {"date range ends", MAIN("return [FormatDateTime(\"mm-dd\", EncodeDate(1, 1, 1)), FormatDateTime(\"yyyy-mm-dd hh:nn\", EncodeDate(9999, 12, 31) + 0.5)];"),
     "[\"01-01\", \"9999-12-31 12:00\"]"},
    {"huge date-time", MAIN("return FormatDateTime(\"yyyy\", 1e300);"), "error: Invalid argument to date encode at 2:1"},
    {"date-time before year 1", MAIN("return FormatDateTime(\"yyyy\", -1e9);"), "error: Invalid argument to date encode at 2:1"},
    {"variant tests", MAIN("variant e;\nreturn [VarIsNull(null), VarIsEmpty(e), VarIsArray([1]), VarToStr(null), VarToStr(3)];"),
     "[True, True, True, \"\", \"3\"]"},
    {"variant type constants", MAIN("return [varInteger, varVariant, varByte];"), "[3, 12, 17]"},
    // Compile errors with their positions
    {"undeclared identifier", MAIN("int a = 1;\nreturn b;"), "compile error: Undeclared identifier: 'b' at 3:8"},
    {"undeclared function", MAIN("return nothing(1);"), "compile error: Undeclared identifier: 'nothing' at 2:8"},
    {"redeclared local", MAIN("int a;\nstring A;"), "compile error: Identifier redeclared: 'A' at 3:8"},
    {"redeclared function", "void f() {}\nint f() { return 1; }", "compile error: Identifier redeclared: 'f' at 2:5"},
    {"redeclared global", "int g;\nstring g;", "compile error: Identifier redeclared: 'g' at 2:8"},
    {"missing semicolon", MAIN("int a = 1\nreturn a;"), "compile error: ';' expected at 3:1"},
    {"missing brace", "variant main() {\nreturn 1;\n", "compile error: '}' expected at 2:10"},
    {"not enough parameters", "int f(int a, int b) { return a; }\nvariant main() { return f(1); }",
     "compile error: Not enough actual parameters at 2:25"},
    {"too many parameters", "int f(int a) { return a; }\nvariant main() { return f(1, 2); }",
     "compile error: Too many actual parameters at 2:25"},
    {"built-in arity", MAIN("return Copy(\"a\");"), "compile error: Not enough actual parameters at 2:8"},
    {"unsupported directive", "#include <x>\nvariant main() { return 1; }", "compile error: Unsupported directive at 1:1"},
    {"unterminated string", MAIN("return \"abc;"), "compile error: Unterminated string at 2:8"},
    {"unterminated comment", "variant main() { return 1; }\n/* open", "compile error: Unterminated comment at 2:1"},
    {"invalid character", MAIN("return 1 # 2;"), "compile error: Invalid character at 2:10"},
    {"break outside loop", MAIN("break;"), "compile error: 'break' outside a loop at 2:1"},
    {"assign to constant", MAIN("varInteger = 1;"), "compile error: Left side cannot be assigned to at 2:1"},
    {"assign to literal", MAIN("1 = 2;"), "compile error: Left side cannot be assigned to at 2:3"},
    {"function used as variable", "int f() { return 1; }\nvariant main() { return f; }",
     "compile error: Variable required at 2:25"},
    {"variable called", MAIN("int a;\nreturn a(1);"), "compile error: Function expected: 'a' at 3:8"},
    {"keyword as name", MAIN("int while = 1;"), "compile error: Identifier expected at 2:5"},
    {"statement at top level", "int a;\na = 1;", "compile error: Declaration expected at 2:1"},
    {"number too large", MAIN("return 99999999999999999999;"), "compile error: Number out of range at 2:8"},
    {"bad default type", "int f(int a = \"x\") { return a; }",
     "compile error: Could not convert variant of type (String) into type (Integer) at 1:15"},
    {"classes are not part of the dialect", MAIN("variant o = new TObject();"),
     "compile error: ';' expected at 2:17"},
    {"member access is not part of the dialect", MAIN("variant o;\nreturn o.x;"), "compile error: ';' expected at 3:9"},
};

#undef MAIN

// GoogleTest finds this overload by argument-dependent lookup because it sits in the same
// namespace as Case. Failure messages therefore print the case label instead of the struct's raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixture adds nothing to TestWithParam. All per-case state lives in the Interpreter the test
// body creates, so no setup or teardown is needed.
class Conformance : public ::testing::TestWithParam<Case> {};

// Runs once per row of kCases. Some rows check loop arithmetic by count: "counting loop variable
// changed in the body" sees i at 0, 3, 6 and 9 before it passes 10, so s ends at 4. "counting loop
// wraps at 32 bits" runs at 2147483646 and 2147483647, and then i wraps negative, so k is 2.
TEST_P(Conformance, Script) {
  const Case& c = GetParam();
  // A fresh interpreter per row keeps globals, compiled functions and any pending exception
  // message from one script out of the next. Rows such as "globals initialise in order" depend on
  // starting from nothing.
  cscript::Interpreter in;
  // Streaming the source adds the whole script to the failure output, so a mismatch shows the code
  // that produced it next to the expected and actual texts.
  EXPECT_EQ(cscript_test::RunScript(in, c.source), c.expected) << c.source;
}

// Turns a row's label into a GoogleTest parameter name, which may hold only letters, digits and
// underscores. For example "int division truncates" becomes int_division_truncates. Two labels
// that differ only in punctuation would map to the same name, which GoogleTest refuses at
// instantiation.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  // Casting to unsigned char keeps isalnum defined for bytes above 127. Each other character
  // becomes '_', one for one, so the name keeps the label's length.
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// The prefix Table makes the full names look like Table/Conformance.Script/precedence, which lets
// a filter pick one row by its label.
INSTANTIATE_TEST_SUITE_P(Table, Conformance, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
