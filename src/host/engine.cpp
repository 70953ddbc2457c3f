/*
 * The engine's destruction frees every layer it still holds.
 */
#include "host/engine.hpp"

#include "graphics/layer.hpp"

namespace kesto::host {

Engine::~Engine()
{
    graphics::FreeAllLayers(*this);
}

} // namespace kesto::host
