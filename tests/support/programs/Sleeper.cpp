// A program that does nothing until a signal ends it: the process tests start, inspect and end. Started with the
// argument "ignore-termination" it ignores SIGTERM.

#include <csignal>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "ignore-termination") == 0)
        std::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
}
