// The integer arithmetic of expression code, shared by the evaluator's integer paths and the
// fused loops: the one definition of each operator's result, so that every path computes the
// same values.
#pragma once

#include <cstdint>

#include "script/evaluator.hpp"

namespace kesto::script {

// Integer sums, differences and products wrap around in 64 bits.
inline int64_t Wrap(uint64_t value)
{
    return static_cast<int64_t>(value);
}

inline bool FitsInt32(int64_t value)
{
    return value == static_cast<int32_t>(value);
}

// A binary operator of integer-only code on two integers, as the full walk computes it in
// integer arithmetic.
[[gnu::always_inline]] inline int64_t IntegerBinary(TokenKind kind, int64_t a, int64_t b)
{
    switch (kind) {
    case TokenKind::kAdd:
        return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    case TokenKind::kSubtract:
        return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    case TokenKind::kMultiply:
        return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
    case TokenKind::kDivide:
        if (b == 0) {
            return 0;
        }
        if (b == -1) {
            return Wrap(0 - static_cast<uint64_t>(a));
        }
        // Operands that fit 32 bits take the much quicker 32-bit division; same quotient.
        if (FitsInt32(a) && FitsInt32(b)) {
            return static_cast<int32_t>(a) / static_cast<int32_t>(b);
        }
        return a / b;
    case TokenKind::kRemainder:
        if (b == 0 || b == -1) {
            return 0;
        }
        if (FitsInt32(a) && FitsInt32(b)) {
            return static_cast<int32_t>(a) % static_cast<int32_t>(b);
        }
        return a % b;
    case TokenKind::kBitAnd:
        return a & b;
    case TokenKind::kBitOr:
        return a | b;
    case TokenKind::kBitXor:
        return a ^ b;
    case TokenKind::kEqual:
        return a == b ? 1 : 0;
    case TokenKind::kNotEqual:
        return a != b ? 1 : 0;
    case TokenKind::kGreater:
        return a > b ? 1 : 0;
    case TokenKind::kLess:
        return a < b ? 1 : 0;
    case TokenKind::kGreaterEqual:
        return a >= b ? 1 : 0;
    case TokenKind::kLessEqual:
        return a <= b ? 1 : 0;
    case TokenKind::kLogicalAnd:
        return a != 0 && b != 0 ? 1 : 0;
    default:
        return a != 0 || b != 0 ? 1 : 0;
    }
}

// "/" or "%" of a node with a magic divisor; false when the dividend does not fit 32 bits.
// For a dividend below 2^32 and a divisor below 2^32, multiplying by ceil(2^64 / divisor)
// gives the exact quotient and remainder; the signs follow C's truncating division.
inline bool DivideByMagic(const IntegerNode& node, int64_t dividend, int64_t& value)
{
    if (node.magic == 0 || !FitsInt32(dividend)) {
        return false;
    }
    const bool negative = dividend < 0;
    const uint64_t magnitude
        = negative ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
    const uint64_t low = node.magic * magnitude;
    uint64_t result = 0;
    if (node.op == TokenKind::kDivide) {
        result = static_cast<uint64_t>((static_cast<unsigned __int128>(node.magic) * magnitude) >> 64);
    } else {
        result = static_cast<uint64_t>(
            (static_cast<unsigned __int128>(low) * static_cast<uint64_t>(node.divisor)) >> 64);
    }
    value = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
    return true;
}

} // namespace kesto::script
