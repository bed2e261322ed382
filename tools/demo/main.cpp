// Demonstration of what the program can do so far; grows with the program.
#include <cstdio>

int main()
{
    std::printf("Kestrune demonstration\n");
    return 0;
}
