#!/usr/bin/env bash
# Usage: debian_archives.sh SOURCE_DIR
#
# debian_archives (scripts/lib/common.sh) against apt configurations laid out
# in scratch directories, their archives local directories (apt's file:
# URIs): deb822 and one-line sources, the sources that it must pass over, and
# the machines where it must refuse.
set -euo pipefail
source "$1/scripts/lib/common.sh"
scratch=$(mktemp -d -t terre-archives-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }
printf 'ID=debian\nVERSION_CODENAME=trixie\n' >"$scratch/os-release"

# machine NAME: a fresh apt directory for the case NAME; its files follow.
machine() {
  dir="$scratch/$1"
  mkdir -p "$dir/sources.list.d"
}

# expect ARCHIVE SECURITY: what debian_archives finds in $dir.
expect() {
  DEBIAN_ARCHIVE="" DEBIAN_SECURITY_ARCHIVE=""
  debian_archives "$dir" "$scratch/os-release" 2>"$dir.err" || fail "$(basename "$dir"): refused:
$(cat "$dir.err")"
  [ "$DEBIAN_ARCHIVE $DEBIAN_SECURITY_ARCHIVE" = "$1 $2" ] ||
    fail "$(basename "$dir"): found '$DEBIAN_ARCHIVE' and '$DEBIAN_SECURITY_ARCHIVE', expected '$1' and '$2'"
}

# expect_refusal TEXT: debian_archives fails in $dir, saying TEXT.
expect_refusal() {
  if (debian_archives "$dir" "$scratch/os-release") 2>"$dir.err"; then
    fail "$(basename "$dir"): accepted a machine without a usable archive"
  fi
  grep -qF -- "$1" "$dir.err" || fail "$(basename "$dir"): the message does not say '$1':
$(cat "$dir.err")"
}

# A local mirror in deb822, the way the installer writes it, after a
# third-party source that uses the same suite and component but its own key,
# and a disabled stanza. Fields in any case, a continued Signed-By, several
# URIs and suites in one stanza, a key given inline.
machine deb822
cat >"$dir/sources.list.d/a-vendor.sources" <<'SRC'
Types: deb
URIs: file:///srv/vendor/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg
SRC
cat >"$dir/sources.list.d/debian.sources" <<'SRC'
# The local mirror.
Types: deb-src
URIs: file:///srv/src.mirror/debian
Suites: trixie
Components: main

Types: deb
URIs: file:///srv/old.mirror/debian
Suites: trixie
Components: main
Enabled: no

types: deb deb-src
uris: file:///srv/mirror/debian/ file:///srv/second/debian
suites: trixie trixie-updates
components: main contrib
signed-by: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: file:///srv/mirror/debian-security
Suites: trixie-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----
SRC
expect file:///srv/mirror/debian file:///srv/mirror/debian-security

# One-line entries with options, comments and other releases around them.
machine one-line
cat >"$dir/sources.list" <<'SRC'
# deb file:///srv/commented/debian trixie main
deb file:///srv/mirror/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/vendor.gpg] file:///srv/vendor/debian trixie main
deb-src file:///srv/src/debian trixie main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] file:///srv/mirror/debian trixie main non-free-firmware
deb file:///srv/security.mirror/debian-security trixie-security main contrib
SRC
expect file:///srv/mirror/debian file:///srv/security.mirror/debian-security

# The archive in one format, the security archive in the other.
machine mixed
echo 'deb file:///srv/mirror/debian-security trixie-security main' >"$dir/sources.list.d/security.list"
printf 'Types: deb\nURIs: file:///srv/mirror/debian\nSuites: trixie\nComponents: main\n' >"$dir/sources.list.d/debian.sources"
expect file:///srv/mirror/debian file:///srv/mirror/debian-security

# Refusals: no sources at all; an archive without its security archive;
# only another release's sources; only the contrib component.
machine empty
expect_refusal "name no Debian archive for trixie"
machine no-security
echo 'deb file:///srv/mirror/debian trixie main' >"$dir/sources.list"
expect_refusal "found the archive, file:///srv/mirror/debian, but not the security archive"
machine other-release
printf 'deb file:///srv/mirror/debian bookworm main\ndeb file:///srv/mirror/debian-security bookworm-security main\n' >"$dir/sources.list"
expect_refusal "name no Debian archive for trixie"
machine contrib-only
printf 'deb file:///srv/mirror/debian trixie contrib\ndeb file:///srv/mirror/debian-security trixie-security contrib\n' >"$dir/sources.list"
expect_refusal "name no Debian archive for trixie"

echo "debian_archives finds the configured archives in deb822 and one-line sources and refuses machines without them."
