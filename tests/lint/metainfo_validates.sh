#!/usr/bin/env bash
# Installs a build directory into a scratch prefix and validates the
# installed AppStream metadata with appstreamcli, offline: no error and no
# warning (its information and pedantic notes are printed).
#
#   metainfo_validates.sh BUILD_DIR APP_ID APPSTREAMCLI
set -euo pipefail
build=$1 id=$2 appstreamcli=$3

scratch=$(mktemp -d -t terre-metainfo.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

"${CMAKE:-cmake}" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
metainfo="$scratch/prefix/share/metainfo/$id.metainfo.xml"
[ -f "$metainfo" ] || { echo "FAIL: no share/metainfo/$id.metainfo.xml installed" >&2; exit 1; }

# Errors and warnings fail validation (status 3 and 2 on every version); the
# pedantic notes are only shown.
out=$("$appstreamcli" validate --no-net --pedantic --no-color "$metainfo" 2>&1) && status=0 || status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' <<<"$out"; then
  echo "FAIL: appstreamcli finds errors or warnings in $id.metainfo.xml" >&2
  exit 1
fi
echo "$id.metainfo.xml: valid, no error and no warning"
