// ktpack: creates, lists, verifies and extracts packs, and bundles a game into one executable.
// The command line lives in resources/pack_tool.cpp, shared with the tests.
#include <iostream>
#include <string>
#include <vector>

#include "ktpack/frame_sequence_tool.hpp"
#include "resources/pack_tool.hpp"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "frames") {
        return kesto::tools::RunFrameSequenceTool(
            { arguments.begin() + 1, arguments.end() }, std::cout, std::cerr);
    }
    return kesto::resources::RunPackTool(arguments, std::cout, std::cerr);
}
