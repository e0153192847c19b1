#!/usr/bin/env bash
# Builds the Levelmap window (Release, only what the window needs) and starts it.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs a display. Without one Qt would abort with a message about
# platform plugins; say what to do instead, before spending time on a build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set)." >&2
    echo "The Levelmap window needs a desktop session. Start this from a terminal" >&2
    echo "in one, or run it on a virtual display:" >&2
    echo "  xvfb-run -a scripts/run.sh" >&2
    echo "Without a window, build/release/cli/levelmap-cli runs the same analysis" >&2
    echo "(cmake --build build/release --target levelmap-cli)." >&2
    exit 1
fi

scripts/setup.sh window

jobs=$(nproc 2>/dev/null || echo 2)
# A first configuration leaves out what the window does not need (and its
# packages may be missing); a build folder configured before, say by
# scripts/test.sh with everything, is used as it is.
if [ -f build/release/CMakeCache.txt ]; then
    cmake -S . -B build/release >/dev/null
else
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEVELMAP_BUILD_TESTS=OFF \
        -DLEVELMAP_BUILD_BENCH=OFF -DLEVELMAP_BUILD_PYTHON=OFF -DLEVELMAP_BUILD_R=OFF >/dev/null
fi
if [ ! -d build/release/app ]; then
    echo "Qt 6 was not found, so the window cannot be built; see the messages of" >&2
    echo "  cmake -S . -B build/release" >&2
    exit 1
fi
if [ ! -x build/release/app/levelmap ]; then
    echo "Building the Levelmap window only (not the tests or benchmarks): the first"
    echo "build takes 2 to 4 minutes on 2 cores, later ones a few seconds."
fi
cmake --build build/release --target levelmap -j "$jobs"
exec build/release/app/levelmap "$@"
