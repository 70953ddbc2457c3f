/*
 * Passes every program argument, including the program name, to RunKesto and returns its status.
 */
#include <string>
#include <vector>

#include "host/startup.hpp"

int main(int argc, char** argv)
{
    return kesto::host::RunKesto(std::vector<std::string>(argv, argv + argc));
}
