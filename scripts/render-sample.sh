#!/usr/bin/env bash
# The README's first command: installs only what the renderer needs, builds it
# and the effect, and applies the effect to the bundled sample image.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh renderer
# Without the tests, whose packages only the test command installs.
cmake --preset native -G Ninja -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset native -j "$(nproc)" --target ostrel-render ostrel_plugin

output="build/sample-strata.png"
build/native/bin/ostrel-render examples/sample.png "$output"
echo "Rendered examples/sample.png to $(pwd)/$output"
