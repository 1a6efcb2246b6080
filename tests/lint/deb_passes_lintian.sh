#!/usr/bin/env bash
# Makes the Debian package from a build directory with CPack and runs lintian
# on it: no error and no warning, and no hardening tag at any level (the
# viewer is built with a distribution's hardening flags). Every tag that lintian reports at any level
# (information, pedantic and experimental included) is printed, so that the
# test's output lists them.
#
#   deb_passes_lintian.sh BUILD_DIR VERSION LINTIAN
set -euo pipefail
build=$1 version=$2 lintian=$3

scratch=$(mktemp -d -t terre-lintian.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack did not make the package" >&2; exit 1; }
deb="$scratch/terre_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb")" >&2; exit 1; }

status=0
"$lintian" --fail-on error,warning --display-level '>=pedantic' --display-experimental "$deb" \
  >"$scratch/lintian.log" 2>&1 || status=$?
cat "$scratch/lintian.log"
if [ "$status" -ne 0 ]; then
  echo "FAIL: lintian reports errors or warnings on $(basename "$deb") (status $status)" >&2
  exit 1
fi
if grep -q ' hardening-' "$scratch/lintian.log"; then
  echo "FAIL: lintian finds the viewer less hardened than a distribution's build" >&2
  exit 1
fi
echo "$(basename "$deb"): lintian reports no error and no warning"
