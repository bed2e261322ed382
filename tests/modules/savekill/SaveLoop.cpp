// A child for the interrupted-save test: saves one kind of file over and over,
// each time with the next version, until it is killed. It says "ready" on
// its standard output once before the first save.
//
//   savekill-child KIND PATH
//
// KIND: document, users, xml, s19. PATH: the file (users: the folder).
#include "SaveKinds.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string kind = argv[1], path = argv[2];
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int version = 1;; version = version % 250 + 1)
        if (!savekill::Save(kind, path, version))
            return 1;
}
