#!/usr/bin/env bash
# The plug-in's checks, as a CI machine runs them: the formatting of its sources, then the
# build, its tests in the stand-in game and its release in dist/, through the presets alone.
# It needs the Moravelquintarde package: set MORAVELQUINTARDE_PREFIX to the folder it is
# installed in, unless it is where it was when this project was made (cmake/toolchain.cmake).
set -euo pipefail
cd "$(dirname "$0")"

clang_format="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -n "$clang_format" ]; then
  echo "==> checking the formatting with $clang_format"
  find src \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r "$clang_format" --dry-run --Werror \
    || { echo "Some files do not match .clang-format: run $clang_format -i on them" >&2; exit 1; }
else
  echo "==> no clang-format found: the formatting is not checked"
fi

echo "==> building, testing in the stand-in game and releasing"
cmake --workflow --preset release
