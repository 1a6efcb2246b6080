# The root in which scripts/build-arm64 and scripts/test-arm64 cross-build
# for 64-bit ARM: a minimal Debian 12 (bookworm, the base of Raspberry Pi OS
# 64-bit) for amd64 with arm64 added as a foreign architecture, holding the
# cross compiler and the arm64 libraries. Nothing of arm64 is added to this
# machine's own dpkg. Source scripts/lib/common.sh and scripts/lib/roots.sh
# first.
#
# The root is kept as ROOTS/debian-12-arm64-cross.tar (made once, with apt
# and nothing more) and the packages installed in it are downloaded into
# ROOTS/apt-cache-12-arm64/, reused by the next run (remove either for a
# fresh one); ROOTS is build/roots/ unless arm64_root_up is given another.
# Each run unpacks it into ROOTS/debian-12-arm64-cross.XXXXXX/ and removes it with
# arm64_root_down, which the scripts call on every exit.

ARM64_CODENAME=bookworm
# The cross compiler and the tools that configure, build and package; the
# arm64 libraries that the viewer and its tests link; and what the arm64
# programs need to run there under qemu-user (Mesa's software renderer).
# pkg-config is the build machine's, pointed at the arm64 .pc files by
# cmake/aarch64-linux-gnu.cmake.
ARM64_ROOT_PACKAGES="g++-aarch64-linux-gnu cmake make pkg-config dpkg-dev file
  libpng-dev:arm64 libglut-dev:arm64 libgl-dev:arm64 libopengl-dev:arm64
  libx11-dev:arm64 libxtst-dev:arm64 libgtest-dev:arm64 libgl1-mesa-dri:arm64"

arm64_dir=""
arm64_cache=""

# arm64_root_down: ends the command running in the root and removes the
# unpacked root; fails if it cannot be removed.
arm64_root_down() {
  stop_in_root
  [ -z "$arm64_dir" ] || remove_root "$arm64_dir"
}

# arm64_root_up LOG [ROOTS]: makes (or reuses) the tarball, unpacks it and
# installs the packages in it, with apt's output in LOG. Needs root, as
# mmdebstrap, the mounts and chroot do. Call arm64_root_down on exit.
arm64_root_up() {
  local log=$1 roots=${2:-$TERRE_ROOT/build/roots} start=$SECONDS
  if [ "$(id -u)" -ne 0 ]; then
    say "The arm64 build root needs root (mmdebstrap, mounts, chroot): run this as root or with sudo."
    return 1
  fi
  ensure_packages mmdebstrap
  debian_archives || { say "No Debian archive to make the arm64 build root from (see above)."; return 1; }
  local tarball="$roots/debian-12-arm64-cross.tar"
  arm64_cache="$roots/apt-cache-12-arm64"
  mkdir -p "$roots" "$arm64_cache"
  make_root_tarball "$tarball" "$ARM64_CODENAME" "$roots/debian-12-arm64-cross-mmdebstrap.log" \
    --architectures=amd64,arm64 || return 1
  # A directory of this run's own, so that two runs sharing ROOTS do not
  # unpack into each other's.
  arm64_dir=$(mktemp -d "$roots/debian-12-arm64-cross.XXXXXX")
  unpack_root "$tarball" "$arm64_dir" "$ARM64_CODENAME" || return 1
  say "Installing the cross compiler and the arm64 libraries in the root (apt's output: $log)"
  # shellcheck disable=SC2086  # the list is words
  if ! run_in_root "$arm64_dir" "$arm64_cache" \
    "apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $(echo $ARM64_ROOT_PACKAGES)" \
    >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "The packages could not be installed in the arm64 build root (whole log: $log)"
    return 1
  fi
  say "  arm64 build root ready in $((SECONDS - start)) s"
}

# in_arm64_root COMMAND [HOST_PATH:ROOT_PATH...]: runs COMMAND in the root
# (see run_in_root), with its output on this script's standard error.
in_arm64_root() {
  local command=$1
  shift
  run_in_root "$arm64_dir" "$arm64_cache" "$command" "$@" >&2
}

# arm64_configure_command SOURCE BUILD [CMAKE_OPTION...]: the command that
# configure BUILD (paths in the root) from SOURCE with the cross toolchain,
# optimised, with the options given.
arm64_configure_command() {
  local source=$1 build=$2
  shift 2
  printf 'cmake -S %q -B %q -DCMAKE_TOOLCHAIN_FILE=%q -DCMAKE_BUILD_TYPE=Release' \
    "$source" "$build" "$source/cmake/aarch64-linux-gnu.cmake"
  printf ' %q' "$@"
}

# arm64_package_command SOURCE BUILD: the commands that build the viewer alone
# from SOURCE in BUILD (paths in the root) and make its package there with
# CPack, with every time stamp SOURCE_DATE_EPOCH (set it first). CPack gives
# the package's files the modes of their install() rules, and the archive's
# own parts those of the umask: 022 for that, as scripts/package does.
arm64_package_command() {
  local source=$1 build=$2
  printf 'set -e; export SOURCE_DATE_EPOCH=%q\n' "$SOURCE_DATE_EPOCH"
  arm64_configure_command "$source" "$build" -DBUILD_TESTING=OFF -DTERRE_BUILD_BENCH=OFF
  printf '\ncmake --build %q -j %q --target terre\n' "$build" "$(nproc)"
  printf 'umask 022; cd %q && cpack -G DEB\n' "$build"
}
