#!/usr/bin/env bash
# The build with warnings as errors and the tests under CTest in a Debian root of another release
# (scripts/debian-root.sh: made once per machine and kept), in the build folder build-RELEASE.
#   test-release.sh RELEASE [CTEST ARGUMENTS...]     e.g. test-release.sh trixie -L 'unit|gui'
set -euo pipefail
RELEASE="${1:?usage: test-release.sh RELEASE [CTEST ARGUMENTS...]}"
shift
exec "$(dirname "$0")/debian-root.sh" "$RELEASE" bash -c '
  set -euo pipefail
  scripts/install-deps.sh --tests
  export VANTIX_BUILD_DIR="build-$VANTIX_RELEASE"
  scripts/build.sh -DVANTIX_WERROR=ON >/dev/null
  cd "$VANTIX_BUILD_DIR"
  ctest --output-on-failure -j2 "$@"' bash "$@"
