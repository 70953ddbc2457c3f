// Any bytes as a compiled file: the first byte picks which file it claims to be, and the
// disassembler shows it as far as it can be read, never past its end.
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/disassembler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kNames[] = { "ktc.kbn", "kte.kbn", "ktt.kbn", "ktt_list.kbn", "ktv.kbn",
        "ktl.kbn", "ktcfg.kbn", "ktt00000.kbn" };
    if (size == 0) {
        return 0;
    }
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::string text;
    kesto::compiler::DisassembleFile(kNames[data[0] % 8], bytes, text);
    return 0;
}
