// The computing commands of the built-in value family: a mathematical function of one or two
// expressions (with random numbers and the CRC-32 of a text), and the layout computation that
// places a message window from two arrays of settings.
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// Stores f(X, Y) into the variable element of parameter 0; the first given selector decides f
// (none: nothing is stored). X, Y and the text T are evaluated here, not by the argument pass.
int MathFunction(engine::Engine& engine);

// Reads elements of an integer array (parameter 0) and a real array (parameter 1) and stores
// the four results into elements 31-34 of the real array.
int LayoutCompute(engine::Engine& engine);

// The computation itself: integers[k] = Ik for k = 0 ... 7 and reals[k] = Rk for k = 0 ... 27
// (elements the arrays lack are 0); the result is U, V, G, H.
struct LayoutResult {
    double u = 0.0;
    double v = 0.0;
    double g = 0.0;
    double h = 0.0;
};
LayoutResult ComputeLayout(const int64_t (&integers)[8], const double (&reals)[28]);

void RegisterBuiltInCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
