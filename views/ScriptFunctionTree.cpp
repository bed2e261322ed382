/*
 * Lists the classes, functions and variables an interpreter exposes in a one-column tree.
 * ShowScript first gathers symbols from the interpreter, then its parents, and last the global
 * unit. While gathering, it drops any function or variable whose ASCII upper-cased name an earlier
 * unit already gave. Only after that does it build the three top items. Functions are grouped
 * under their category, in the order each category first appears, and functions with no category
 * go under kScriptCategory. TopItem finds one of those top items by its caption afterwards.
 */
#include "views/ScriptFunctionTree.h"

#include "platform/script/Interpreter.h"
#include "tree/TextCodec.h"

#include <map>
#include <set>

TScriptFunctionTree::TScriptFunctionTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
}

QTreeWidgetItem* TScriptFunctionTree::TopItem(const QString& caption) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->text(0) == caption)
            return topLevelItem(i);
    return nullptr;
}

void TScriptFunctionTree::ShowScript(const cscript::Interpreter* script)
{
    // FScript is stored before the null test, so a null call leaves Script() returning null and
    // the tree empty after clear().
    FScript = script;
    clear();
    if (!script)
        return;

    // From the interpreter up to the global unit; a name seen nearer hides
    // the same name further up, as it does for the scripts.
    std::vector<std::string> categories;
    // The map gives each category's declarations, and the vector keeps the categories in
    // first-seen order, which the map alone would sort away.
    std::map<std::string, std::vector<std::string>> functions;
    std::vector<std::string> variables;
    std::vector<std::string> classes;
    std::set<std::string> seenFunctions;
    std::set<std::string> seenVariables;
    // For example, "function  Foo(a, b)" gives head "function  Foo", which becomes "FOO". Without
    // a "(" the whole declaration is the head, and without a space the whole head is the name.
    auto nameOf = [](const std::string& declaration) {
        // "function  Name(...)": the word before "(" (or the end).
        std::string head = declaration.substr(0, declaration.find('('));
        while (!head.empty() && head.back() == ' ')
            head.pop_back();
        std::string name = head.substr(head.find_last_of(' ') == std::string::npos ? 0 : head.find_last_of(' ') + 1);
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    };

    std::set<const cscript::Interpreter*> visited;
    const cscript::Interpreter* unit = script;
    const cscript::Interpreter* global = &cscript::Interpreter::GlobalUnit();
    // The visited set ends the walk if a parent chain leads back to a unit already read.
    while (unit && visited.insert(unit).second) {
        const cscript::SymbolList symbols = unit->Symbols();
        // Classes are not filtered by name, unlike functions and variables.
        for (const std::string& c : symbols.classes)
            classes.push_back(c);
        for (const cscript::SymbolFunction& f : symbols.functions) {
            // The first unit, nearest the script, to give a name keeps it, and later ones with
            // that name are skipped.
            if (!seenFunctions.insert(nameOf(f.declaration)).second)
                continue;
            const std::string category = f.category.empty() ? std::string(kScriptCategory) : f.category;
            if (functions.find(category) == functions.end())
                categories.push_back(category);
            functions[category].push_back(f.declaration);
        }
        // Variables are compared upper-cased but listed in their own spelling.
        for (const cscript::SymbolVariable& v : symbols.variables)
            if (seenVariables.insert(upper(v.name)).second)
                variables.push_back(v.name);
        if (unit == global)
            break;
        // A unit without a parent is followed by the global unit, so the global unit is read last
        // and then ends the loop.
        unit = unit->Parent() ? unit->Parent() : global;
    }

    // The three top items are made in the order Classes, Functions, Variables, and each is made
    // even when it has no children.
    auto* classItem = new QTreeWidgetItem(this, QStringList(QString::fromLatin1(kClasses)));
    for (const std::string& c : classes)
        new QTreeWidgetItem(classItem, QStringList(ToQt(c)));
    auto* functionItem = new QTreeWidgetItem(this, QStringList(QString::fromLatin1(kFunctions)));
    for (const std::string& category : categories) {
        auto* group = new QTreeWidgetItem(functionItem, QStringList(ToQt(category)));
        for (const std::string& declaration : functions[category]) {
            auto* item = new QTreeWidgetItem(group, QStringList(ToQt(declaration)));
            item->setToolTip(0, ToQt(declaration));
        }
    }
    auto* variableItem = new QTreeWidgetItem(this, QStringList(QString::fromLatin1(kVariables)));
    for (const std::string& v : variables)
        new QTreeWidgetItem(variableItem, QStringList(ToQt(v)));
    // Expanded to the second level: the top items and their groups.
    expandToDepth(1);
}
