// ktpack: creates, lists, verifies and extracts packs, and bundles a game into one executable.
// The command line lives in resources/pack_tool.cpp, shared with the tests.
#include <iostream>
#include <string>
#include <vector>

#include "resources/pack_tool.hpp"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kesto::resources::RunPackTool(arguments, std::cout, std::cerr);
}
