// Test entry for suites that need a QApplication (widgets, timers, the main-thread queue).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Account passwords with a small work factor: tests stay fast, and the
    // programs they start inherit it.
    if (qEnvironmentVariableIsEmpty("KESTRUNE_PASSWORD_ITERATIONS"))
        qputenv("KESTRUNE_PASSWORD_ITERATIONS", "1000");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
