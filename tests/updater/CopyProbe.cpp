// Copies one package file as the update utility does, in a process of its
// own, so that a test can limit what it may write:
//   updater_copy_probe <source> <folder> <name> <installation folder>
// Exit code 0 when the copy was made, 1 when it failed, 2 on bad arguments.
#include "updater/FileOps.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5)
        return 2;
    return ReplaceWithCopy(arguments[1], arguments[2], arguments[3], arguments[4]) ? 0 : 1;
}
