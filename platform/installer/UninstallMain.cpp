// The stand-in of the system's installer program, for removals only:
// "msiexec.exe /q /x <product code>".
#include "platform/installer/StandInInstall.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const qsizetype remove = arguments.indexOf(QStringLiteral("/x"), 0);
    if (remove < 0 || remove + 1 >= arguments.size()) {
        std::fprintf(stderr, "msiexec: only \"/q /x <product code>\" is supported here\n");
        return 1639;
    }
    const QString code = arguments[remove + 1];
    const bool ok = StandInUninstall(code);
    StandInJournal(QStringLiteral("uninstall ") + code + (ok ? QString() : QStringLiteral(" unknown product")));
    return ok ? 0 : 1605;
}
