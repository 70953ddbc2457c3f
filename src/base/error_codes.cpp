/*
 * Builds, on first call, a static array pairing each listed code with its stringized name.
 */
#include "base/error_codes.hpp"

namespace kesto::base {

std::span<const ErrorCodeName> ErrorCodeNames()
{
#define KESTO_ERROR_CODE_ENTRY(name, code) { code, #name },
    static constexpr ErrorCodeName kNames[] = { KESTO_ERROR_CODES(KESTO_ERROR_CODE_ENTRY) };
#undef KESTO_ERROR_CODE_ENTRY
    return kNames;
}

} // namespace kesto::base
