// Writes ostrel-farm's manual page at build time.
//
//   ostrel-farm-manual VERSION DATE OUTPUT
#include <cstdio>
#include <fstream>

#include "farm/usage.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: ostrel-farm-manual VERSION DATE OUTPUT\n", stderr);
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << ostrel_farm::ManualPage(argv[1], argv[2]);
    out.close();
    if (!out) {
        std::fprintf(stderr, "ostrel-farm-manual: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
