#!/usr/bin/env bash
# Installs what is needed, builds Kesto and plays the demo game.
# Extra arguments go to the engine before the game folder (for example --headless --frames=120).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# The build compiles the demo (demo/*.kts) into build/demo/game.
exec build/kesto "$@" build/demo/game
