// ktcom: compiles a project's scripts into ktbin\ (or a pack), shows compiled files, and
// answers the engine's compiler link. The command line lives in compiler/compiler_tool.cpp,
// shared with the tests.
#include <iostream>
#include <string>
#include <vector>

#include "compiler/compiler_tool.hpp"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kesto::compiler::RunCompilerTool(arguments, std::cout, std::cerr);
}
