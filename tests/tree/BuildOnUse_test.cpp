#include "tree/BuildOnUse.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A window in the shape the dialogs take: two children, made by one build.
class TProbeWindow : public QWidget {
public:
    int Builds = 0;
    QLabel* SeenDuringBuild = nullptr;

private:
    TWidgetTreeBuild FBuild{[this] { Build(); }};

public:
    TBuiltOnUse<QLabel> First{FBuild};
    TBuiltOnUse<QLabel> Second{FBuild};
    bool Built() const { return FBuild.Done(); }

private:
    void Build()
    {
        ++Builds;
        First = new QLabel(QStringLiteral("first"), this);
        SeenDuringBuild = Second; // not made yet: reaching it does not build again
        Second = new QLabel(QStringLiteral("second"), this);
    }
};

TEST(BuildOnUse, TheFirstReachBuildsEveryChildOnce)
{
    TProbeWindow window;
    EXPECT_FALSE(window.Built());
    EXPECT_TRUE(window.findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(window.Second->text(), "second");
    EXPECT_TRUE(window.Built());
    EXPECT_EQ(window.Builds, 1);
    EXPECT_EQ(window.SeenDuringBuild, nullptr);
    QLabel* first = window.First;
    EXPECT_EQ((*window.First).text(), "first");
    EXPECT_EQ(window.Builds, 1);
    // In the order the build made them.
    EXPECT_EQ(window.findChildren<QLabel*>(), (QList<QLabel*>{first, window.Second.get()}));
}

} // namespace
