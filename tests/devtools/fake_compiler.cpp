// A stand-in for the compiler, placed at system/KTCom/KTCom by the compiler-link tests. It
// reads what to do from "fake-compiler.txt" in its folder (the game folder):
//   exit            end at once, before ever setting ready
//   files           announce 0 files, result 1
//   fail            announce 0 files, result 0
//   small-block     announce one file and a block size of 0; write the file "abc" holding
//                   "DATA" into the 16 bytes the engine then makes
//   folder NAME     announce 0 files, result 1, and name the subfolder NAME as the data root
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "formats/compiler_link_protocol.hpp"

int main(int argc, char** argv)
{
    using namespace kesto::formats;
    if (argc != 2 || std::string(argv[1]) != "kt") {
        std::cerr << "fake compiler: expected the argument kt\n";
        return 2;
    }
    std::ifstream modeFile("fake-compiler.txt");
    std::string mode;
    std::string argument;
    modeFile >> mode >> argument;
    if (mode == "exit") {
        return 3;
    }
    CompilerLinkClient link;
    std::string error;
    if (!link.Open(error)) {
        std::cerr << "fake compiler: " << error << "\n";
        return 1;
    }
    if (mode == "folder") {
        link.SetFolderText(link.FolderText() + argument + "\\");
    }
    if (mode == "small-block") {
        link.Announce(1, 1, 0);
    } else {
        link.Announce(mode == "fail" ? 0 : 1, 0, 0);
    }
    if (!link.WaitForGoAhead(30000)) {
        std::cerr << "fake compiler: no go-ahead\n";
        return 1;
    }
    if (mode == "small-block") {
        uint8_t* block = link.OpenFileBlock(16, error);
        if (block == nullptr) {
            std::cerr << "fake compiler: " << error << "\n";
            return 1;
        }
        const uint32_t nameLength = 4;
        const uint32_t size = 4;
        std::memcpy(block, &nameLength, 4);
        std::memcpy(block + 4, "abc", 4);
        std::memcpy(block + 8, &size, 4);
        std::memcpy(block + 12, "DATA", 4);
    }
    return 0;
}
