/*
 * Frees the engine's graphics layers when the engine is destroyed.
 */
#include "engine/engine.hpp"

#include "graphics/layer.hpp"

namespace kesto::engine {

Engine::~Engine()
{
    graphics::FreeAllLayers(*this);
}

} // namespace kesto::host
