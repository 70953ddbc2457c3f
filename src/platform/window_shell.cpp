/*
 * Backend::Shell hands every caller the same default WindowShell, which applies nothing.
 */
#include "platform/window_shell.hpp"

#include "platform/platform.hpp"

namespace kesto::platform {

WindowShell& Backend::Shell()
{
    static WindowShell none;
    return none;
}

} // namespace kesto::platform
