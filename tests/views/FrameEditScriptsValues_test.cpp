// The script debugger's Evaluate shows values of any shape a script can
// make: an array nested 200,000 deep comes back as its whole text, without
// a recursion as deep as the nesting; one string held many times comes back
// cut at the bound of shown values.
#include "modules/ScriptVar.h"
#include "modules/ThreadedScript.h"
#include "tree/DbNode.h"
#include "tree/ThreadSafe.h"
#include "platform/script/ValueText.h"
#include "views/FrameEditScripts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(FrameEditScriptsValues, EvaluateShowsAnArrayNestedToAnyDepth)
{
    std::unique_ptr<TThreadSafe> ownThreadSafe;
    if (!GlobalThreadSafe) {
        ownThreadSafe = std::make_unique<TThreadSafe>();
        GlobalThreadSafe = ownThreadSafe.get();
    }
    {
        TDbNode node("SCRIPTS");
        AddScript(node, "A",
                  "variant Deep(int n) {\r\n"
                  "  variant a = [1, \"x\"];\r\n"
                  "  for (int i = 0; i < n; i++) a = [a, i];\r\n"
                  "  return a;\r\n"
                  "}\r\n");
        TThreadedScript engine;
        ASSERT_TRUE(engine.LoadFromNode(&node));
        ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();
        {
            TFrameEditScripts frame;
            frame.SetScriptEngine(&engine);
            frame.LoadScripts(false);

            constexpr int kDepth = 200000;
            std::string expected = std::string(kDepth + 1, '[') + "1, x]";
            for (int i = 0; i < kDepth; ++i)
                expected += ", " + std::to_string(i) + "]";
            std::string text;
            std::string error;
            ASSERT_TRUE(frame.Evaluate("Deep(" + std::to_string(kDepth) + ")", text, error));
            EXPECT_EQ(error, "");
            // Compared whole, but not printed when they differ: megabytes each.
            EXPECT_TRUE(text == expected) << text.size() << " characters: " << text.substr(0, 80);
        }
        engine.TimerThread()->Clear();
    }
    if (ownThreadSafe)
        GlobalThreadSafe = nullptr;
}

TEST(FrameEditScriptsValues, EvaluateCutsTheTextOfOneStringHeldManyTimes)
{
    std::unique_ptr<TThreadSafe> ownThreadSafe;
    if (!GlobalThreadSafe) {
        ownThreadSafe = std::make_unique<TThreadSafe>();
        GlobalThreadSafe = ownThreadSafe.get();
    }
    {
        // 4,096 references to one string of 64 KiB: 256 MiB as text.
        TDbNode node("SCRIPTS");
        AddScript(node, "A",
                  "variant Many(int n) {\r\n"
                  "  string s = \"0123456789abcdef\";\r\n"
                  "  for (int i = 0; i < 12; i++) s = s + s;\r\n"
                  "  variant a[n];\r\n"
                  "  for (int i = 0; i < n; i++) a[i] = s;\r\n"
                  "  return a;\r\n"
                  "}\r\n");
        TThreadedScript engine;
        ASSERT_TRUE(engine.LoadFromNode(&node));
        ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();
        {
            TFrameEditScripts frame;
            frame.SetScriptEngine(&engine);
            frame.LoadScripts(false);

            std::string text;
            std::string error;
            ASSERT_TRUE(frame.Evaluate("Many(4096)", text, error));
            EXPECT_EQ(error, "");
            ASSERT_EQ(text.size(), cscript::kShownTextLimit + cscript::kShownTextCut.size());
            EXPECT_EQ(text.substr(0, 20), "[0123456789abcdef012");
            EXPECT_EQ(text.substr(text.size() - cscript::kShownTextCut.size()), cscript::kShownTextCut);
        }
        engine.TimerThread()->Clear();
    }
    if (ownThreadSafe)
        GlobalThreadSafe = nullptr;
}

} // namespace
