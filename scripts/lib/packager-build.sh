#!/usr/bin/env bash
# Builds terre's source archive into a Debian package with debhelper, as a
# Debian packager would with the recipe of docs/building.md ("For
# packagers"), and checks the result. scripts/test-in-root runs it in a
# minimal Debian root (its COMMAND packager), from a clone of the project:
#
#   bash scripts/lib/packager-build.sh TARBALL
#
# TARBALL is the source archive that scripts/release makes. The debian/
# directory is packaging/debian-recipe-test/debian of the clone, whose rules
# must be the page's debian/rules byte for byte and whose Build-Depends the
# page's; its changelog and copyright are written here. The configure line
# gets another application id and other web addresses, added to it as the
# page says a distribution adds its own. The directory goes next to the
# unpacked archive, which is also the .orig.tar.gz, and apt-get build-dep
# installs the Build-Depends. Then:
#   dpkg-buildpackage -us -uc, DEB_BUILD_OPTIONS unset (parallel jobs as -J
#     gives them), dpkg-buildflags' flags with -D_FORTIFY_SOURCE=3 in place
#     of level 2 (DEB_CPPFLAGS_STRIP/APPEND), and a TMPDIR of its own: the
#     tests under xvfb-run must pass with nothing skipped but what needs an
#     installed launcher or a desktop; every compile line of the viewer
#     carries each hardening flag once; the build makes none of the files
#     that only CPack needs; the package holds what the recipe promises
#     (the id, the addresses, Debian's copyright, no upstream licence
#     copies);
#   ctest without a display in the same build directory, every test;
#   lintian --pedantic -I on the result reports nothing but ALLOWED_TAGS
#     below;
#   dpkg-buildpackage -us -uc with DEB_BUILD_OPTIONS=nocheck: the viewer
#     alone is built, and the package holds the same files.
# /tmp must stay free of what the builds and tests write. Exits 1 naming
# every check that failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

tarball=$(realpath "$1")
recipe="$TERRE_ROOT/packaging/debian-recipe-test/debian"

app_id=org.example.Packaged.Terre
homepage=https://globe.example.net/terre
bugtracker=https://bugs.example.net/terre
# What lintian may report: the tags that only a real home page settles, and
# those of a package's first upload. Any other tag fails the build.
ALLOWED_TAGS="no-homepage-field debian-watch-file-is-missing upstream-metadata-file-is-missing
  initial-upload-closes-no-bugs"

problems=()
problem() {
  say "FAIL: $*"
  problems+=("$*")
}
step() { say "== $* ($(date -u +%H:%M:%S))"; }

# The packager's tools; the Build-Depends come from debian/control below.
# lintian comes after the builds' tests, so that they are the same as
# without it (it would add lint.deb_passes_lintian, a check of terre's own
# .deb).
ensure_packages dpkg-dev debhelper

# On disk, not in the root's /tmp, which is memory.
area=$(mktemp -d /var/tmp/terre-packager.XXXXXX)
tar -xzf "$tarball" -C "$area"
source_dir=$(echo "$area"/terre-*)
[ -d "$source_dir" ] || { say "the archive holds no terre-VERSION/ directory"; exit 1; }
[ ! -e "$source_dir/.git" ] || { say "the archive holds .git: it is not the release's source archive"; exit 1; }
[ ! -e "$source_dir/packaging/debian-recipe-test" ] || problem "the source archive holds packaging/debian-recipe-test"
version=${source_dir##*/terre-}
debian="$source_dir/debian"

step "debian/ next to $(basename "$source_dir"), from the recipe in docs/building.md"
bash "$TERRE_ROOT/tests/docs/debian_recipe_is_documented.sh" "$TERRE_ROOT" ||
  problem "packaging/debian-recipe-test/debian is not the recipe of docs/building.md (see above)"
cp -r "$recipe" "$debian"
cp "$tarball" "$area/terre_$version.orig.tar.gz"
# The documented way to ship under another id and addresses: appended to
# dh_auto_configure's line, and nothing else changed.
configure_line=$'\tdh_auto_configure -- -DTERRE_INSTALL_LICENSES=OFF'
grep -qxF "$configure_line" "$debian/rules" || problem "debian/rules has no line '$configure_line'"
awk -v line="$configure_line" -v extra=" -DTERRE_APP_ID=$app_id -DTERRE_HOMEPAGE=$homepage -DTERRE_BUGTRACKER=$bugtracker" \
  '$0 == line { $0 = $0 extra } { print }' "$recipe/rules" >"$debian/rules"
say "debian/rules:"
cat "$debian/rules" >&2
cat >"$debian/changelog" <<CHANGELOG
terre ($version-1) unstable; urgency=medium

  * Built from the source archive to test the recipe of docs/building.md.

 -- terre recipe test <recipe-test@example.org>  $(LC_ALL=C date -u -R)
CHANGELOG
step "apt-get build-dep (the Build-Depends of debian/control)"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 build-dep -y -q "$source_dir" >&2
# The copyright file as terre's own package has it, made by CMake.
cmake -DSOURCE_DIR="$source_dir" -DOUTPUT="$debian/copyright" -P "$source_dir/packaging/debian_copyright.cmake"

# The distribution's flags with _FORTIFY_SOURCE at level 3, which the build
# must keep, given as a builder gives them to dpkg-buildflags.
export DEB_CPPFLAGS_STRIP=-D_FORTIFY_SOURCE=2 DEB_CPPFLAGS_APPEND=-D_FORTIFY_SOURCE=3
unset DEB_BUILD_OPTIONS
build_dir="$source_dir/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
jobs=$(nproc)
tmp_before=$(ls -A /tmp)

# buildpackage NAME [VARIABLE=VALUE...]: dpkg-buildpackage -us -uc in the
# source directory with the variables given and a TMPDIR of its own; its
# output in $area/NAME.log.
buildpackage() {
  local name=$1 status=0
  shift
  mkdir -p "$area/tmp-$name"
  (cd "$source_dir" && env TMPDIR="$area/tmp-$name" "$@" dpkg-buildpackage -us -uc -J"$jobs") 2>&1 |
    tee "$area/$name.log" || status=$?
  return $status
}
# skipped_tests LOG: the tests that CTest reported as not run.
skipped_tests() { sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*\(Skipped\)$/\1/p' "$1"; }
deb="$area/terre_${version}-1_$(dpkg --print-architecture).deb"
changes="$area/terre_${version}-1_$(dpkg --print-architecture).changes"

step "dpkg-buildpackage -us -uc -J$jobs (DEB_BUILD_OPTIONS unset: the tests under xvfb-run)"
start=$SECONDS
buildpackage check || problem "dpkg-buildpackage failed"
check_seconds=$((SECONDS - start))
[ -f "$deb" ] || { say "no $(basename "$deb") was made"; exit 1; }
log="$area/check.log"
grep -qE '^100% tests passed' "$log" || problem "the tests under xvfb-run did not all pass"
grep -qxF 'xvfb-run -a -s "-screen 0 1024x768x24 -noreset" dh_auto_test -- ARGS+="-LE build"' "$log" &&
  grep -qE "make -j$jobs test .*\"ARGS\+=-LE build\"" "$log" ||
  problem "dh_auto_test did not run CTest in $jobs jobs under xvfb-run with -LE build"
# Only the tests that wait for what the packager's run does not give them
# (an installed launcher, a desktop's DPI) may skip here.
while read -r test; do
  case $test in
    e2e.InstalledLauncher.* | e2e.ViewerTest.FollowsTheDesktopDpiSetOutsideTheTests) ;;
    *) problem "$test was skipped under xvfb-run" ;;
  esac
done < <(skipped_tests "$log")
grep -qE 'e2e\.EarthViewerTest\.WindowNamesItsProgramAndProcessAndCarriesTheGlobeIcon \.+ +Passed' "$log" ||
  problem "the end-to-end test of the window's class ($app_id) did not pass under xvfb-run"
! grep -qE 'Test +#[0-9]+: (package\.deb_|lint\.deb_|build\.)' "$log" ||
  problem "dh_auto_test ran a test of the label build: $(grep -oE 'Test +#[0-9]+: (package\.deb_|lint\.deb_|build\.)[^ ]*' "$log" | sort -u | tr '\n' ' ')"

# Every compile line of the viewer's own targets (CMake's verbose makefiles,
# which debhelper turns on; run in the top of the build directory, where the
# tests' lines start with a cd into theirs) carries each hardening flag
# once: the caller's level 3 of _FORTIFY_SOURCE and no level 2.
compile_lines=$(grep -E '^[^ ]*[cg]\+\+ .* -o CMakeFiles/terre[a-z_]*\.dir/.* -c ' "$log" || true)
count=$(grep -c . <<<"$compile_lines" || true)
[ "$count" -ge 5 ] || problem "only $count compile lines of the viewer in the build log"
hardening_flags="-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security -D_FORTIFY_SOURCE=3"
case " $(dpkg-buildflags --get CXXFLAGS) " in *" -fcf-protection "*) hardening_flags="$hardening_flags -fcf-protection" ;; esac
while read -r line; do
  [ -n "$line" ] || continue
  object=$(grep -oE ' -o [^ ]+' <<<"$line")
  for flag in $hardening_flags; do
    times=$(tr ' ' '\n' <<<"$line" | grep -cxF -- "$flag" || true)
    [ "$times" = 1 ] || problem "the compile line of${object# -o} carries $flag $times times"
  done
  ! grep -qF -- '-D_FORTIFY_SOURCE=2' <<<"$line" || problem "the compile line of${object# -o} carries -D_FORTIFY_SOURCE=2"
done <<<"$compile_lines"
link_line=$(grep -E ' -o terre ' "$log" | tail -n 1 || true)
[ -n "$link_line" ] || problem "no link line of the viewer in the build log"
for flag in -Wl,-z,relro -Wl,-z,now; do
  times=$(tr ' ' '\n' <<<"$link_line" | grep -cxF -- "$flag" || true)
  [ "$times" = 1 ] || problem "the viewer's link line carries $flag $times times"
done
say "compile line of the viewer: $(grep -m 1 -E ' -o CMakeFiles/terre\.dir/' <<<"$compile_lines")"

# The files that only CPack needs (the Debian changelog and copyright of
# terre's own package, naming its maintainer) are not made.
[ ! -e "$build_dir/packaging/debian-documents" ] || problem "the build made packaging/debian-documents, CPack's alone"
[ ! -e "$build_dir/_CPack_Packages" ] || problem "CPack ran in the build directory"

step "checks of $(basename "$deb")"
stage="$area/stage"
dpkg-deb -x "$deb" "$stage"
usr="$stage/usr"
doc="$usr/share/doc/terre"
cmp -s "$doc/copyright" "$debian/copyright" || problem "the package's copyright is not debian/copyright"
[ -f "$doc/changelog.Debian.gz" ] || problem "the package has no changelog.Debian.gz"
[ -f "$doc/README.md" ] || problem "the doc directory lacks the image's provenance note, README.md"
licences=$(cd "$stage" && find . -path ./usr/share/doc/terre/copyright -prune -o -type f \
  \( -iname 'licen[cs]e*' -o -path '*/licenses/*' -o -path '*/LICENSES/*' \) -print)
[ -z "$licences" ] || problem "the package holds copies of licences besides its copyright: $licences"
outside=$(cd "$stage" && find . -type f \( -iname '*.md' -o -iname '*.md.gz' -o -iname 'readme*' -o -iname 'changelog*' \
  -o -name copyright \) ! -path './usr/share/doc/terre/*' ! -path './usr/share/man/*')
[ -z "$outside" ] || problem "documentation outside the doc directory: $outside"
others=$(cd "$stage" && find . -type f ! -path './usr/*')
[ -z "$others" ] || problem "files outside /usr: $others"

entry="$usr/share/applications/$app_id.desktop"
metainfo="$usr/share/metainfo/$app_id.metainfo.xml"
if [ ! -f "$entry" ]; then
  problem "no desktop entry named after $app_id: $(ls "$usr/share/applications")"
else
  grep -qx "StartupWMClass=$app_id" "$entry" || problem "the desktop entry's StartupWMClass is not $app_id"
  grep -qx "Exec=/usr/bin/terre" "$entry" || problem "the desktop entry does not start /usr/bin/terre"
  out=$(desktop-file-validate "$entry" 2>&1) || problem "desktop-file-validate fails"
  [ -z "$out" ] || problem "desktop-file-validate: $out"
fi
if [ ! -f "$metainfo" ]; then
  problem "no AppStream file named after $app_id: $(ls "$usr/share/metainfo")"
else
  grep -qF "<id>$app_id</id>" "$metainfo" || problem "the AppStream id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    problem "the AppStream file does not launch $app_id.desktop"
  grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" || problem "the AppStream home page is not $homepage"
  grep -qF "<url type=\"bugtracker\">$bugtracker</url>" "$metainfo" || problem "the AppStream bug tracker is not $bugtracker"
  out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || problem "appstreamcli validate --no-net fails: $out"
  ! grep -qE '^[EW]: ' <<<"$out" || problem "appstreamcli validate --no-net: $out"
fi
zcat "$usr/share/man/man1/terre.1.gz" | grep -qxF ".UR $homepage" || problem "the manual page does not name $homepage"
grep -qaF "$app_id" "$usr/libexec/terre/terre" || problem "the viewer does not carry the window class $app_id"

# The tests once more in the build that dpkg-buildpackage left, without a
# display and with every label: those that need a display are skipped.
step "ctest without a display in $(basename "$build_dir")"
mkdir -p "$area/tmp-no-display"
env -u DISPLAY TMPDIR="$area/tmp-no-display" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" 2>&1 |
  tee "$area/no-display.log" || problem "ctest without a display failed"
skipped=$(skipped_tests "$area/no-display.log" | wc -l)
[ "$skipped" -gt 0 ] || problem "ctest without a display skipped no test: the display tests ran or are missing"
while read -r test; do
  case $test in
    render.* | input.* | scene.* | e2e.* | figures.committed_pictures_are_current | figures.a_link_unlike_its_panel_is_named | \
      package.deb_installs_a_working_viewer) ;;
    *) problem "$test was skipped without a display, but needs none" ;;
  esac
done < <(skipped_tests "$area/no-display.log")

step "lintian --pedantic -I $(basename "$changes")"
ensure_packages lintian
# lintian exits 1 when it reports errors (which fail below) and 2 when it
# cannot check.
status=0
lintian --pedantic -I "$changes" >"$area/lintian.log" 2>&1 || status=$?
cat "$area/lintian.log" >&2
[ "$status" -le 1 ] || problem "lintian could not check the package (status $status)"
# A line of lintian's: "W: terre: tag details" or "I: terre source: tag".
tags=$(sed -nE 's/^[EWIPX]: [^ ]+( source)?: ([^ ]+).*/\2/p' "$area/lintian.log" | sort -u)
for tag in $tags; do
  grep -qxF -- "$tag" <<<"$(tr -s ' \n' '\n\n' <<<"$ALLOWED_TAGS")" || problem "lintian reports $tag: $(grep -F -- " $tag" "$area/lintian.log" | head -n 3)"
done

step "dpkg-buildpackage -us -uc -J$jobs with DEB_BUILD_OPTIONS=nocheck"
cp "$deb" "$area/check.deb"
start=$SECONDS
buildpackage nocheck DEB_BUILD_OPTIONS=nocheck || problem "dpkg-buildpackage with nocheck failed"
nocheck_seconds=$((SECONDS - start))
! grep -qE 'Test +#[0-9]+:|tests passed' "$area/nocheck.log" || problem "the nocheck build ran tests"
grep -qE 'BUILD_TESTING(:BOOL)?=OFF' "$area/nocheck.log" || problem "the nocheck build did not configure without the tests"
! grep -qE ' -o [^ ]*(e2e_tests|gtest)' "$area/nocheck.log" || problem "the nocheck build built test programs"
contents() { dpkg-deb -c "$1" | awk '{ print $1, $6 }' | sort; }
if ! diff <(contents "$area/check.deb") <(contents "$deb") >"$area/contents.diff"; then
  problem "the nocheck package holds other files than the tested one: $(cat "$area/contents.diff")"
fi
if cmp -s "$area/check.deb" "$deb"; then same="the same bytes"; else same="other bytes"; fi

# Build servers keep their lock files and sockets in /tmp whatever TMPDIR
# says.
leftover=$(comm -13 <(printf '%s\n' "$tmp_before" | sort) <(ls -A /tmp | sort) |
  grep -vxE '\.X[0-9]+-lock|\.X11-unix|\.ICE-unix|\.font-unix' || true)
[ -z "$leftover" ] || problem "the builds or tests wrote into /tmp despite TMPDIR: $leftover"

summary() { grep -E '^[0-9]+% tests passed' "$area/$1.log" | tail -n 1 || echo "no summary"; }
say "under xvfb-run (dh_auto_test, -LE build): $(summary check)"
say "without a display: $(summary no-display); skipped for want of one: $skipped"
say "builds: dpkg-buildpackage $check_seconds s with the tests, $nocheck_seconds s with nocheck, whose package is $same"
say "lintian: $(tr '\n' ' ' <<<"${tags:-no tags}")"
say "packaged: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
rm -rf "$area"
if [ ${#problems[@]} -gt 0 ]; then
  say "The packager's build failed ${#problems[@]} check(s):"
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
say "The packager's build of $(basename "$tarball") passed every check."
