#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. It runs in the build folder, which holds
# the media set as Media/Tessra.MSF.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
cd "$root/build/release"
exec "$root/build/release/bin/tessra" "$@"
