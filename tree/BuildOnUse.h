// A window's widget tree made when it is first needed rather than when the
// window is made. The program's start-up makes its dialogs long before any
// of them shows, and some of them are never shown in a session; their grids
// and frames cost more than everything else about them.
//
// The window keeps a TWidgetTreeBuild and names its build function; every
// child it publishes is a TBuiltOnUse, which runs the build on first use, so
// callers and tests reach the children as before, shown or not. The window
// runs the build itself before it shows (its setVisible) and in each of its
// own methods that reach the children. The build makes the children in the
// order the window made them before, so focus order and stacking do not
// change.
//
//     class TFormThing : public QDialog {
//     public:
//         TFormThing(QWidget* owner) : QDialog(owner), FBuild([this] { Build(); }) {}
//         TBuiltOnUse<TStringGrid> Grid{FBuild};
//         void setVisible(bool visible) override { if (visible) FBuild.Run(); QDialog::setVisible(visible); }
//     private:
//         TWidgetTreeBuild FBuild;   // declared before the children
//         void Build() { Grid = new TStringGrid(this); ... }
//     };
//
// Main thread only.
#pragma once

#include <functional>
#include <utility>

class TWidgetTreeBuild {
public:
    explicit TWidgetTreeBuild(std::function<void()> build) : FBuild(std::move(build)) {}
    TWidgetTreeBuild(const TWidgetTreeBuild&) = delete;
    TWidgetTreeBuild& operator=(const TWidgetTreeBuild&) = delete;

    // Runs the build once; the children it reaches while it runs are those
    // made so far.
    void Run()
    {
        if (!FBuild)
            return;
        const std::function<void()> build = std::move(FBuild);
        FBuild = nullptr;
        build();
    }
    bool Done() const { return !FBuild; }

private:
    std::function<void()> FBuild;
};

template <typename T>
class TBuiltOnUse {
public:
    explicit TBuiltOnUse(TWidgetTreeBuild& build) : FBuild(build) {}
    TBuiltOnUse(const TBuiltOnUse&) = delete;
    TBuiltOnUse& operator=(const TBuiltOnUse&) = delete;

    // Set by the build.
    TBuiltOnUse& operator=(T* widget)
    {
        FWidget = widget;
        return *this;
    }

    T* get() const
    {
        FBuild.Run();
        return FWidget;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }

private:
    TWidgetTreeBuild& FBuild;
    T* FWidget = nullptr;
};
