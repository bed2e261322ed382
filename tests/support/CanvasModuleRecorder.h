// A stand-in for the module behind dashboard items: it records every command
// and script call in order, with their exact texts, and answers each from a
// script of answers by exact text (success with no value when none is set).
// Puts itself in place for its lifetime.
#pragma once

#include "views/dashboard/CanvasModule.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class TCanvasModuleRecorder final : public TCanvasModuleLink {
public:
    struct TAnswer {
        bool Ok = true;
        cscript::Variant Result;
        std::string Error;
        // Runs before the answer is given, as the module would meanwhile
        // (reload its database, close a window, throw).
        std::function<void()> Action;
    };

    TCanvasModuleRecorder() : FPrevious(SetCanvasModuleLink(this)) {}
    ~TCanvasModuleRecorder() override { SetCanvasModuleLink(FPrevious); }
    TCanvasModuleRecorder(const TCanvasModuleRecorder&) = delete;
    TCanvasModuleRecorder& operator=(const TCanvasModuleRecorder&) = delete;

    bool RunCommand(TECU*, const std::string& command, std::string& error) override
    {
        Commands.push_back(command);
        Log.push_back("run " + command);
        cscript::Variant unused;
        return Answer(command, unused, error);
    }
    bool CallScript(TECU*, const std::string& command, cscript::Variant& result, std::string& error) override
    {
        Calls.push_back(command);
        Log.push_back("call " + command);
        return Answer(command, result, error);
    }

    // Commands run, script calls made, and both in one list ("run X", "call X").
    std::vector<std::string> Commands;
    std::vector<std::string> Calls;
    std::vector<std::string> Log;
    std::map<std::string, TAnswer> Answers;

private:
    bool Answer(const std::string& command, cscript::Variant& result, std::string& error)
    {
        const auto it = Answers.find(command);
        if (it == Answers.end())
            return true;
        // A copy: the action may replace the answers.
        const TAnswer answer = it->second;
        if (answer.Action)
            answer.Action();
        result = answer.Result;
        error = answer.Ok ? std::string() : answer.Error;
        return answer.Ok;
    }

    TCanvasModuleLink* FPrevious;
};
