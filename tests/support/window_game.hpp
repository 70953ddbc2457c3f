// Plays a game compiled from one script in the headless engine with the extras a window test
// needs: project size, ktcfg.dat values, an input script, pictures as BMP files; the state dump
// and the variables come back as ProgramRun gives them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/compiled_program.hpp"

namespace kesto::test {

struct WindowGame {
    std::string source; // main.kts
    int width = 640;
    int height = 480;
    std::vector<int32_t> machineSettings; // ktcfg.dat values; none: no file
    std::string input; // the headless input script
    std::map<std::string, std::vector<uint8_t>> files; // more files of the game folder
    int frames = 20;
};

ProgramRun PlayWindowGame(const WindowGame& game);

// A 24-bit BMP file of the pixels (0xRRGGBB), rows top to bottom.
std::vector<uint8_t> MakeBmp(int width, int height, const std::vector<uint32_t>& pixels);

// The value at a "key": of the dump's "windows" object, as text (numbers, true/false,
// [a, b] arrays and strings as they stand in the JSON).
std::string WindowsValue(const ProgramRun& run, const std::string& key);

} // namespace kesto::test
