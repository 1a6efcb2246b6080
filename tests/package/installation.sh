# Checks of an installed terre, shared by the package and install tests.
# Source it; each check prints what it found wrong and counts it in FAILURES.

FAILURES=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  FAILURES=$((FAILURES + 1))
}

# The application's id, its web addresses and the release date, as CMake
# sets them; the tests pass them in the environment.
: "${TERRE_APP_ID:?the application id (TERRE_APP_ID) is not set}"
: "${TERRE_HOMEPAGE:?the home page (TERRE_HOMEPAGE) is not set}"
: "${TERRE_BUGTRACKER:?the bug tracker (TERRE_BUGTRACKER) is not set}"
: "${TERRE_DOWNLOADS:?the address of the releases (TERRE_DOWNLOADS) is not set}"
: "${TERRE_RELEASE_DATE:?the release date (TERRE_RELEASE_DATE) is not set}"
# 1 when `cmake --install` installs the licence texts (TERRE_INSTALL_LICENSES),
# 0 when a distribution turned them off.
: "${TERRE_INSTALL_LICENSES:=1}"

# installed_files KIND: the files an installation holds, relative to its
# prefix, and nothing else (no test or benchmark program may slip in). KIND
# is "install" for `cmake --install`, with CHANGELOG.md and the upstream
# licences (in share/licenses/terre/, unless TERRE_INSTALL_LICENSES is 0), or
# "deb" for the Debian package, with Debian's copyright and changelog in their
# place.
installed_files() {
  local documents
  case $1 in
    install)
      documents="share/doc/terre/CHANGELOG.md"
      if [ "$TERRE_INSTALL_LICENSES" = 1 ]; then
        documents="$documents
share/licenses/terre/LICENSE
$(cd "$SOURCE_DIR" && printf 'share/licenses/terre/%s\n' LICENSES/*.txt)"
      fi ;;
    deb)
      documents="share/doc/terre/changelog.gz
share/doc/terre/copyright" ;;
  esac
  LC_ALL=C sort <<FILES
bin/terre
libexec/terre/terre
share/applications/$TERRE_APP_ID.desktop
$documents
share/doc/terre/README.md
share/icons/hicolor/16x16/apps/terre.png
share/icons/hicolor/256x256/apps/terre.png
share/icons/hicolor/32x32/apps/terre.png
share/icons/hicolor/48x48/apps/terre.png
share/man/man1/terre.1.gz
share/metainfo/$TERRE_APP_ID.metainfo.xml
share/terre/Terre-02048.png
FILES
}

# desktop_key FILE KEY: the value of KEY in a desktop entry.
desktop_key() {
  sed -n "s/^$2=//p" "$1"
}

# gzip_is_reproducible FILE: FILE is gzipped at the highest compression with
# neither a file name nor a time in its header (gzip -9n), so the same text
# gives the same bytes whenever it is compressed.
gzip_is_reproducible() {
  local header
  header=$(head -c 10 "$1" | od -An -tx1 | tr -d ' \n')
  # ID1 ID2 CM, FLG without FNAME (0x08), MTIME 0, XFL 2 (the slowest method).
  [[ "$header" =~ ^1f8b080[0-7]0000000002 ]] && gzip -t "$1" 2>/dev/null
}

# png_size FILE: "WIDTHxHEIGHT" from the PNG header, or nothing for a file
# that is not a PNG.
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  od -An -tu4 --endian=big -j 16 -N 8 "$1" | awk '{ print $1 "x" $2 }'
}

# check_installation DIR PREFIX SOURCE_DIR VERSION KIND: the installation
# whose files are in DIR, made for PREFIX (DIR itself, or where DIR would be
# without DESTDIR or the scratch root it was unpacked into), by
# `cmake --install` (KIND install) or from the Debian package (deb).
check_installation() {
  local dir=$1 prefix=$2 source=$3 version=$4 kind=$5
  local found expected
  found=$(cd "$dir" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  expected=$(SOURCE_DIR=$source installed_files "$kind")
  [ "$found" = "$expected" ] ||
    fail "the installation in $dir holds:"$'\n'"$found"$'\n'"expected:"$'\n'"$expected"

  [ -x "$dir/bin/terre" ] && [ "$(head -n 1 "$dir/bin/terre")" = "#!/bin/sh" ] ||
    fail "bin/terre is not an executable sh script"
  [ -x "$dir/libexec/terre/terre" ] && [ "$(head -c 4 "$dir/libexec/terre/terre" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail "libexec/terre/terre is not an executable program"
  cmp -s "$dir/share/terre/Terre-02048.png" "$source/assets/Terre-02048.png" ||
    fail "share/terre/Terre-02048.png is not the Earth image of the sources"
  cmp -s "$dir/share/doc/terre/README.md" "$source/assets/README.md" ||
    fail "share/doc/terre/README.md is not the image's provenance note"

  local entry="$dir/share/applications/$TERRE_APP_ID.desktop" problems
  problems=$(desktop-file-validate "$entry" 2>&1) && [ -z "$problems" ] ||
    fail "desktop-file-validate on $TERRE_APP_ID.desktop: $problems"
  [ "$(desktop_key "$entry" Exec)" = "$prefix/bin/terre" ] ||
    fail "the desktop entry's Exec is '$(desktop_key "$entry" Exec)', expected '$prefix/bin/terre'"
  [ "$(desktop_key "$entry" Path)" = "$prefix/share/terre" ] ||
    fail "the desktop entry's Path is '$(desktop_key "$entry" Path)', expected '$prefix/share/terre'"
  [ "$(desktop_key "$entry" Icon)" = terre ] || fail "the desktop entry's Icon is not terre"
  [ "$(desktop_key "$entry" StartupWMClass)" = "$TERRE_APP_ID" ] ||
    fail "the desktop entry's StartupWMClass is '$(desktop_key "$entry" StartupWMClass)', expected '$TERRE_APP_ID'"

  local size
  for size in 16 32 48 256; do
    [ "$(png_size "$dir/share/icons/hicolor/${size}x$size/apps/terre.png")" = "${size}x$size" ] ||
      fail "the ${size}x$size icon is not a PNG of that size"
  done

  local page="$dir/share/man/man1/terre.1.gz" warnings
  gzip_is_reproducible "$page" || fail "the manual page is not gzipped with -9n"
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
  zcat "$page" | grep -q "^\.TH TERRE 1 $TERRE_RELEASE_DATE \"terre $version\"" ||
    fail "the manual page's .TH line does not name version $version of $TERRE_RELEASE_DATE"
  zcat "$page" | grep -qxF ".UR $TERRE_BUGTRACKER" || fail "the manual page does not name the bug tracker $TERRE_BUGTRACKER"
  zcat "$page" | grep -qxF ".UR $TERRE_HOMEPAGE" || fail "the manual page does not name the home page $TERRE_HOMEPAGE"
  zcat "$page" | grep -qxF ".UR $TERRE_DOWNLOADS" || fail "the manual page does not name the releases' address $TERRE_DOWNLOADS"

  if [ "$kind" = install ]; then
    check_upstream_documents "$dir" "$source"
  else
    check_debian_documents "$dir" "$source" "$version"
  fi

  # The AppStream metadata names the installed desktop entry and this
  # release (lint.metainfo_validates runs appstreamcli on it).
  local metainfo="$dir/share/metainfo/$TERRE_APP_ID.metainfo.xml"
  grep -q "<id>$TERRE_APP_ID</id>" "$metainfo" || fail "the metainfo's id is not $TERRE_APP_ID"
  grep -q "<launchable type=\"desktop-id\">$TERRE_APP_ID.desktop</launchable>" "$metainfo" ||
    fail "the metainfo's launchable is not $TERRE_APP_ID.desktop"
  grep -q "<release version=\"$version\" date=\"$TERRE_RELEASE_DATE\"/>" "$metainfo" ||
    fail "the metainfo does not name release $version of $TERRE_RELEASE_DATE"
  grep -qF "<url type=\"homepage\">$TERRE_HOMEPAGE</url>" "$metainfo" ||
    fail "the metainfo's home page is not $TERRE_HOMEPAGE"
  grep -qF "<url type=\"bugtracker\">$TERRE_BUGTRACKER</url>" "$metainfo" ||
    fail "the metainfo's bug tracker is not $TERRE_BUGTRACKER"
}

# check_upstream_documents DIR SOURCE_DIR: `cmake --install` puts the
# sources' CHANGELOG.md in the doc directory and their licence texts in
# share/licenses/terre/ (unless TERRE_INSTALL_LICENSES is 0), unchanged.
check_upstream_documents() {
  local dir=$1 source=$2 file
  cmp -s "$dir/share/doc/terre/CHANGELOG.md" "$source/CHANGELOG.md" ||
    fail "share/doc/terre/CHANGELOG.md is not the sources' CHANGELOG.md"
  [ "$TERRE_INSTALL_LICENSES" = 1 ] || return 0
  for file in LICENSE $(cd "$source" && echo LICENSES/*.txt); do
    cmp -s "$dir/share/licenses/terre/$file" "$source/$file" || fail "share/licenses/terre/$file is not the sources' $file"
  done
}

# check_debian_documents DIR SOURCE_DIR VERSION: the Debian package's
# documents.
check_debian_documents() {
  local dir=$1 source=$2 version=$3
  # The copyright file in the machine-readable format with a text for each
  # licence of the sources, and the changelog whose newest entry is this
  # release.
  local copyright="$dir/share/doc/terre/copyright" licence name
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "share/doc/terre/copyright is not in the machine-readable format"
  for licence in "$source"/LICENSES/*.txt; do
    name=$(basename "$licence" .txt)
    grep -qx "License: $name" "$copyright" || fail "share/doc/terre/copyright has no text of $name"
  done
  local changelog="$dir/share/doc/terre/changelog.gz"
  gzip_is_reproducible "$changelog" || fail "the changelog is not gzipped with -9n"
  [ "$(zcat "$changelog" | head -n 1)" = "terre ($version) unstable; urgency=medium" ] ||
    fail "the changelog's newest entry is '$(zcat "$changelog" | head -n 1)', not version $version"
  zcat "$changelog" | grep -q "^ -- .*  $(LC_ALL=C date -u -R -d "$TERRE_RELEASE_DATE")\$" ||
    fail "the changelog's newest entry is not dated $TERRE_RELEASE_DATE"
}

# check_launcher DIR: bin/terre of the installation in DIR, with a stand-in
# viewer that reports its working directory and arguments and exits with
# status 7, started from the directories where it matters.
check_launcher() {
  local dir=$1 scratch
  scratch=$(mktemp -d -t terre-launcher.XXXXXX)
  cp -R "$dir" "$scratch/install"
  cat >"$scratch/install/libexec/terre/terre" <<'STANDIN'
#!/bin/sh
pwd -P
for arg in "$@"; do printf '[%s]\n' "$arg"; done
exit 7
STANDIN
  mkdir "$scratch/empty" "$scratch/own" "$scratch/links"
  : >"$scratch/own/Terre-02048.png"
  ln -s "$scratch/install/bin/terre" "$scratch/links/terre"
  local data own out status
  data=$(cd "$scratch/install/share/terre" && pwd -P)
  own=$(cd "$scratch/own" && pwd -P)

  local expected_args='[a b]
[]
[-display]
[*]'
  local start
  for start in "$scratch/install/bin/terre" "$scratch/links/terre" ../install/bin/terre; do
    status=0
    out=$(cd "$scratch/empty" && "$start" 'a b' '' -display '*') || status=$?
    [ "$status" -eq 7 ] || fail "$start exited with $status, the viewer with 7"
    [ "$out" = "$data"$'\n'"$expected_args" ] ||
      fail "$start from a directory without the image ran:"$'\n'"$out"$'\n'"expected the viewer in $data with the same arguments"
  done
  out=$(cd "$scratch/own" && "$scratch/links/terre") || true
  [ "$out" = "$own" ] || fail "started from a directory that holds the image, the viewer ran in '$out', expected '$own'"
  rm -rf "$scratch"
}
