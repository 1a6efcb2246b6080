# Shared by the scripts that cross-build libraries from Debian's source
# packages (scripts/build-windows, scripts/build-web): a private apt
# configuration that reaches only the Debian archive and security archive
# that the machine's apt sources name, and the download and unpacking of a
# source package through it. The machine's own apt configuration is left as
# it is. Needs scripts/lib/common.sh sourced first.

# logged LOG COMMAND...: runs COMMAND with its output in LOG; on failure shows
# the end of the log.
logged() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    say "Failed: $*"
    tail -n 40 "$log" >&2
    say "(whole log: $log)"
    return 1
  fi
}

# use_private_apt DEPS_DIR: apt-get and apt-cache, through "${apt_private[@]}",
# take their own source list, package lists and cache under DEPS_DIR/apt/,
# and skip the machine's hooks that follow an update (they refresh caches of
# the machine's own packages, which this update does not change). Source
# packages are unpacked under DEPS_DIR/src/.
use_private_apt() {
  sources_deps=$1
  apt_dir="$sources_deps/apt"
  apt_private=(
    -c "$apt_dir/apt.conf"
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
  )
}

# prepare_private_apt "SUITES" "SECURITY_SUITES": the source lists of those
# suites, updated.
prepare_private_apt() {
  local suites=$1 security_suites=$2
  debian_archives || { say "$(basename "$0") fetches Debian's source packages from those archives."; return 1; }
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  printf '#clear APT::Update::Pre-Invoke;\n#clear APT::Update::Post-Invoke;\n#clear APT::Update::Post-Invoke-Success;\n' >"$apt_dir/apt.conf"
  cat >"$apt_dir/sources.list.d/debian-sources.sources" <<SOURCES
Types: deb-src
URIs: $DEBIAN_ARCHIVE
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: $DEBIAN_SECURITY_ARCHIVE
Suites: $security_suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  logged "$apt_dir/update.log" apt-get "${apt_private[@]}" update
}

# fetch_source PACKAGE UPSTREAM: unpacks the newest Debian revision of
# PACKAGE's UPSTREAM release that can be downloaded into DEPS_DIR/src/PACKAGE,
# with Debian's patches applied, and prints that revision. apt checks every
# file against the archive's signed index.
fetch_source() {
  local package=$1 upstream=$2 version
  local versions src="$sources_deps/src"
  versions=$(apt-cache "${apt_private[@]}" showsrc --only-source "$package" |
    sed -n "s/^Version: \(\([0-9]*:\)\?${upstream//./\\.}[-~+.].*\)/\1/p" | sort -u -V -r)
  mkdir -p "$src"
  for version in $versions; do
    if (cd "$src" && apt-get "${apt_private[@]}" source --download-only "$package=$version" >"$src/$package-$version.log" 2>&1); then
      rm -rf "${src:?}/$package"
      logged "$src/$package-unpack.log" dpkg-source -x "$src/${package}_${version#*:}.dsc" "$src/$package" || return 1
      printf '%s\n' "$version"
      return 0
    fi
    say "Debian's source of $package $version could not be downloaded; trying an older revision"
  done
  say "No source of $package $upstream could be downloaded from Debian's archive (versions listed: ${versions:-none})"
  return 1
}
