// ktstamp EXECUTABLE: makes a plain engine build carry its own size, in its resource section
// (which stripping keeps) and in the trailer of older builds (exe_trailer.hpp). The build runs
// it after linking the engine; it is not installed.
#include <cstdio>

#include "formats/exe_trailer.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ktstamp EXECUTABLE\n");
        return 2;
    }
    if (!kesto::formats::StampExecutableSize(argv[1])) {
        std::fprintf(stderr, "ktstamp: cannot write the trailer of %s\n", argv[1]);
        return 1;
    }
    return 0;
}
