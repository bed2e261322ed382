// The stand-in installer: run as "KESTRUNE <version>.exe", it installs that
// version into the default installation folder and registers the folder.
#include "platform/installer/StandInInstall.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString version = StandInInstallerVersion(QCoreApplication::applicationFilePath());
    const QString folder = StandInInstallFolder();
    const bool ok = StandInInstall(folder, version);
    StandInJournal(QStringLiteral("install ") + version + (ok ? QString() : QStringLiteral(" failed")));
    if (!ok)
        std::fprintf(stderr, "kestrune-setup: cannot install into %s\n", qPrintable(folder));
    return ok ? 0 : 1603;
}
