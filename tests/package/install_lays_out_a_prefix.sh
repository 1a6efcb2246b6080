#!/usr/bin/env bash
# `cmake --install` of a build directory into a scratch prefix, and with
# DESTDIR into a scratch root: the same files in the same places, a desktop
# entry that names the prefix, and a launcher that finds its installation.
#
#   install_lays_out_a_prefix.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
source "$(dirname "$0")/installation.sh"

scratch=$(mktemp -d -t terre-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

"${CMAKE:-cmake}" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
check_installation "$scratch/prefix" "$scratch/prefix" "$source" "$version" install
check_launcher "$scratch/prefix"

DESTDIR="$scratch/root" "${CMAKE:-cmake}" --install "$build" --prefix /opt/terre >"$scratch/destdir.log"
check_installation "$scratch/root/opt/terre" /opt/terre "$source" "$version" install

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed" >&2; exit 1; }
echo "every check passed"
