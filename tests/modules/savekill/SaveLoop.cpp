// A child for the interrupted-save test: saves one kind of file over and over,
// each time with the next version, until it is killed. It says "ready" on
// its standard output once before the first save.
//
//   savekill-child KIND PATH
//
// KIND: document, users, xml, s19, datalog. PATH: the file (users: the
// folder).
#include "SaveKinds.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string kind = argv[1], path = argv[2];
    // The data log is written by its view, a widget.
    std::unique_ptr<QApplication> app;
    if (kind == "datalog") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int version = 1;; version = version % 250 + 1)
        if (!savekill::Save(kind, path, version))
            return 1;
}
