// The function tree of the script editor: what an interpreter offers its
// scripts, under "Classes", "Functions" (grouped by category) and
// "Variables", including what it sees of its parent interpreters and the
// global unit of built-ins. Types are not shown.
#pragma once

#include <QTreeWidget>

namespace cscript {
class Interpreter;
}

class TScriptFunctionTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr const char* kClasses = "Classes";
    static constexpr const char* kFunctions = "Functions";
    static constexpr const char* kVariables = "Variables";
    // The category of the script's own functions.
    static constexpr const char* kScriptCategory = "Script";

    explicit TScriptFunctionTree(QWidget* parent = nullptr);

    // Lists the interpreter's symbols (null: an empty tree); the top items and
    // their children are expanded. The caller keeps the interpreter from
    // changing meanwhile.
    void ShowScript(const cscript::Interpreter* script);
    const cscript::Interpreter* Script() const { return FScript; }

    // The top item of that caption, or null.
    QTreeWidgetItem* TopItem(const QString& caption) const;

private:
    const cscript::Interpreter* FScript = nullptr;
};
