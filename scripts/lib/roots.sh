# Minimal Debian roots for the scripts that build or test in a plain Debian
# (scripts/test-in-root, scripts/build-arm64, scripts/test-arm64): made with
# mmdebstrap from the archives that the machine's apt sources name, kept as
# tarballs under build/roots/ for the next run, unpacked for one run and
# removed after it, and commands run in them in private mount and PID
# namespaces. Needs root. Source scripts/lib/common.sh first.

# make_root_tarball TARBALL CODENAME LOG [MMDEBSTRAP_OPTION...]: makes TARBALL,
# a root of CODENAME with apt and nothing more (`mmdebstrap --variant=apt`)
# from DEBIAN_ARCHIVE and DEBIAN_SECURITY_ARCHIVE (set by debian_archives),
# unless it is there already; the options (--architectures=..., --include=...)
# go to mmdebstrap. Its output goes to LOG, whose end is shown when it fails.
make_root_tarball() {
  local tarball=$1 codename=$2 log=$3
  shift 3
  if [ -f "$tarball" ]; then
    say "Reusing the root $tarball"
    return 0
  fi
  say "Making a minimal root of Debian $codename from $DEBIAN_ARCHIVE and $DEBIAN_SECURITY_ARCHIVE"
  local start=$SECONDS partial="${tarball%.tar}.partial.tar" include=()
  mkdir -p "$(dirname "$tarball")"
  rm -f "$partial"
  # apt reaches an https archive only with the certificates.
  case "$DEBIAN_ARCHIVE $DEBIAN_SECURITY_ARCHIVE" in
    *https:*) include=(--include=ca-certificates) ;;
  esac
  if ! mmdebstrap --variant=apt --format=tar "${include[@]}" "$@" "$codename" "$partial" \
    "deb $DEBIAN_ARCHIVE $codename main" \
    "deb $DEBIAN_ARCHIVE $codename-updates main" \
    "deb $DEBIAN_SECURITY_ARCHIVE $codename-security main" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -f "$partial"
    say "mmdebstrap could not make the root (whole log: $log)"
    return 1
  fi
  mv "$partial" "$tarball"
  say "  made $tarball in $((SECONDS - start)) s"
}

# mounts_under DIR: anything mounted under DIR, as this namespace sees it. The
# commands' mounts live in namespaces of their own and never show here; this
# guards the removal of a root all the same.
mounts_under() { awk -v d="$1" '$5 == d || index($5, d "/") == 1' /proc/self/mountinfo; }

# remove_root DIR: removes an unpacked root, unless something is mounted in it.
remove_root() {
  local dir=$1
  [ -e "$dir" ] || return 0
  if [ -n "$(mounts_under "$dir")" ]; then
    say "$dir still has mounts; it is left in place"
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

# unpack_root TARBALL DIR CODENAME: unpacks the root into DIR (removing what
# an earlier run left there), pointed at the archives configured now,
# whatever they were when the tarball was made, and at this machine's name
# server.
unpack_root() {
  local tarball=$1 dir=$2 codename=$3
  remove_root "$dir" || { say "cannot remove the root left by an earlier run in $dir"; return 1; }
  mkdir -p "$dir"
  tar -C "$dir" -xf "$tarball"
  printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n' \
    "$DEBIAN_ARCHIVE" "$codename" "$DEBIAN_ARCHIVE" "$codename" "$DEBIAN_SECURITY_ARCHIVE" "$codename" \
    >"$dir/etc/apt/sources.list"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  # The root is thrown away after the run: dpkg need not sync every file it
  # unpacks to disk, which would make the installs several times slower.
  echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/unsafe-io"
  mkdir -p "$dir/var/cache/apt/archives"
}

# start_in_root DIR CACHE COMMAND [HOST_PATH:ROOT_PATH...]: starts COMMAND
# with bash in /src of the root DIR, as root with a bare environment (no
# DISPLAY), in private mount and PID namespaces: when it ends, or when
# unshare is killed, every process in the root ends and every mount made for
# it goes. CACHE is apt's download cache inside; each HOST_PATH:ROOT_PATH is
# bind-mounted into the root (after its private /tmp, so /tmp/.X11-unix can
# be one). The command runs in the background, its PID in ROOT_COMMAND_PID,
# so that a trap can end it with stop_in_root.
ROOT_COMMAND_PID=""
start_in_root() {
  local dir=$1 cache=$2 command=$3
  shift 3
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --mount --pid --fork --kill-child sh -c '
    d=$1 cache=$2 command=$3; shift 3
    mount -t proc proc "$d/proc"; mount --rbind /dev "$d/dev"; mount -t sysfs sys "$d/sys"
    mount -t tmpfs tmpfs "$d/tmp"; mount -t tmpfs tmpfs "$d/dev/shm"
    mount --bind "$cache" "$d/var/cache/apt/archives"
    for bind in "$@"; do
      mkdir -p "$d${bind#*:}" && mount --bind "${bind%%:*}" "$d${bind#*:}" || exit 1
    done
    exec chroot "$d" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb LANG=C.UTF-8 \
      bash -c "cd /src 2>/dev/null || cd /; $command"' sh "$dir" "$cache" "$command" "$@" </dev/null &
  ROOT_COMMAND_PID=$!
}

# run_in_root DIR CACHE COMMAND [HOST_PATH:ROOT_PATH...]: runs COMMAND as
# start_in_root does and waits for it; returns its status.
run_in_root() {
  local status=0
  start_in_root "$@"
  wait "$ROOT_COMMAND_PID" || status=$?
  ROOT_COMMAND_PID=""
  return $status
}

# stop_in_root: ends the command that start_in_root started, if it still
# runs. unshare --fork ignores SIGTERM while it waits for its child, so it
# gets SIGKILL; --kill-child then kills the root's first process, and with
# it every other in its PID namespace.
stop_in_root() {
  if [ -n "$ROOT_COMMAND_PID" ]; then
    kill -KILL "$ROOT_COMMAND_PID" 2>/dev/null || true
    wait "$ROOT_COMMAND_PID" 2>/dev/null || true
    ROOT_COMMAND_PID=""
  fi
}

# ensure_qemu_binfmt ARCH: makes sure that the kernel runs ARCH's programs
# (aarch64, ...) through qemu-user-static, also inside chroots: the handler is
# registered with the F flag, so the kernel holds the emulator open and the
# root needs no copy of it. Registers it where it is missing, mounting
# binfmt_misc first if need be; fails saying why when that cannot be done (a
# container without the privilege to, typically).
ensure_qemu_binfmt() {
  local arch=$1 misc=/proc/sys/fs/binfmt_misc conf
  ensure_packages qemu-user-static
  conf=/usr/lib/binfmt.d/qemu-$arch.conf
  if [ ! -e "$misc/register" ]; then
    mount -t binfmt_misc binfmt_misc "$misc" 2>/dev/null || {
      say "Cannot mount binfmt_misc on $misc, which running $arch programs under qemu-user needs:"
      say "this needs root on a kernel with binfmt_misc, outside a container or in a privileged one."
      return 1
    }
  fi
  if [ -e "$misc/qemu-$arch" ]; then
    if ! grep -qx enabled "$misc/qemu-$arch"; then
      echo 1 >"$misc/qemu-$arch" || { say "Cannot enable $misc/qemu-$arch"; return 1; }
    fi
    if ! grep -q '^flags:.*F' "$misc/qemu-$arch"; then
      say "qemu-$arch is registered in $misc without the F flag, so programs in a chroot cannot find"
      say "its emulator: remove it (echo -1 >$misc/qemu-$arch) and run this again."
      return 1
    fi
    return 0
  fi
  [ -f "$conf" ] || { say "qemu-user-static installed no $conf"; return 1; }
  # Another script may register it at the same moment: then it is there.
  if ! grep -v '^#' "$conf" >"$misc/register" 2>/dev/null && [ ! -e "$misc/qemu-$arch" ]; then
    say "Cannot register qemu-$arch in $misc/register (a container without privilege?);"
    say "$arch programs cannot run here."
    return 1
  fi
}
