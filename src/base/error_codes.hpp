// The engine's error codes, named once. Every code that the engine reports has its name here
// and a text in the engine's error-text table (or is one of the texts built into reporting).
#pragma once

#include "base/error_report.hpp"

namespace kesto::base {

constexpr ErrorCode kCommandNotAvailable = 900060;
constexpr ErrorCode kDamagedCompiledFile = 900080;
constexpr ErrorCode kInstructionOutOfRange = 900090;

} // namespace kesto::base
