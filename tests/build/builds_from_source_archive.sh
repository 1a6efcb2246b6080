#!/usr/bin/env bash
# Usage: builds_from_source_archive.sh CMAKE SOURCE_DIR CXX CC [GIT]
#
# The source archive builds without git. In a git checkout, the commit checked
# out (HEAD) is archived as scripts/release does and unpacked in a scratch
# directory; in a tree unpacked from the archive, that tree itself is used.
# Checks that the archive's packaging/source-date-epoch holds the commit's
# time, and configures and builds the viewer with a `git` first on PATH that
# only records that it was run, which it must not be. Exits 77 (skipped) in a
# tree that is neither a checkout nor an unpacked archive.
set -euo pipefail
cmake=$1 source=$2 cxx=$3 cc=$4 git=${5:-}
scratch=$(mktemp -d -t terre-archive-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

stamp_of() { head -n 1 "$1/packaging/source-date-epoch"; }

if [ -e "$source/.git" ]; then
  [ -n "$git" ] || fail "$source is a git checkout but no git was given"
  "$git" -C "$source" archive --format=tar --prefix=terre/ HEAD | tar -C "$scratch" -xf -
  tree="$scratch/terre"
  [ ! -e "$tree/.git" ] || fail "the archive holds .git"
  expected=$("$git" -C "$source" log -1 --format=%ct HEAD)
  [ "$(stamp_of "$tree")" = "$expected" ] ||
    fail "the archive's packaging/source-date-epoch holds '$(stamp_of "$tree")', not the commit's time $expected"
elif [[ $(stamp_of "$source") =~ ^[0-9]+$ ]]; then
  tree=$source
else
  echo "SKIP: $source is neither a git checkout nor unpacked from the source archive"
  exit 77
fi

# Any git that the configure or the build starts is this one.
mkdir "$scratch/shims"
cat >"$scratch/shims/git" <<EOF
#!/bin/sh
echo "git \$*" >>"$scratch/git-runs"
exit 1
EOF
chmod +x "$scratch/shims/git"

log="$scratch/build.log"
PATH="$scratch/shims:$PATH" "$cmake" -S "$tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DBUILD_TESTING=OFF \
  >"$log" 2>&1 || fail "configuring the unpacked archive failed:
$(tail -n 40 "$log")"
PATH="$scratch/shims:$PATH" "$cmake" --build "$scratch/build" --target terre -j 2 >>"$log" 2>&1 ||
  fail "building the unpacked archive failed:
$(tail -n 40 "$log")"
[ -x "$scratch/build/terre" ] || fail "no executable terre after the build"
[ ! -e "$scratch/git-runs" ] || fail "the build ran git:
$(cat "$scratch/git-runs")"
echo "The viewer builds from the source archive without git; its time stamp is $(stamp_of "$tree")."
