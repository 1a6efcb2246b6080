#!/usr/bin/env bash
# Usage: debian_recipe_is_documented.sh SOURCE_DIR
#
# The debian/ directory kept to test the packagers' recipe
# (packaging/debian-recipe-test/debian) is the one that docs/building.md
# documents: its rules are the page's debian/rules byte for byte, and the
# Build-Depends of its control the page's. scripts/lib/packager-build.sh
# runs this before it builds with that directory.
set -euo pipefail
source=$1
page="$source/docs/building.md"
recipe="$source/packaging/debian-recipe-test/debian"
scratch=$(mktemp -d -t terre-recipe-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# documented_block START: the first fenced block of the page whose first
# line starts with START, as it stands.
documented_block() {
  awk -v start="$1" '
    /^```/ { if (inside) { if (found) exit; inside = 0 } else { inside = 1; first = 1 } next }
    inside && first { first = 0; if (index($0, start) == 1) found = 1 }
    inside && found { print }' "$page"
}
# build_depends FILE: the Build-Depends field in FILE, on one line.
build_depends() {
  awk '/^Build-Depends:/ { on = 1; print; next } on && /^[ \t]/ { print; next } { on = 0 }' "$1" | tr -s ' \t\n' ' '
}

documented_block '#!/usr/bin/make -f' >"$scratch/rules"
if [ ! -s "$scratch/rules" ]; then
  fail "docs/building.md has no debian/rules (a fenced block starting #!/usr/bin/make -f)"
elif ! cmp -s "$scratch/rules" "$recipe/rules"; then
  fail "packaging/debian-recipe-test/debian/rules is not docs/building.md's debian/rules:"
  diff "$scratch/rules" "$recipe/rules" || true
fi
[ -x "$recipe/rules" ] || fail "packaging/debian-recipe-test/debian/rules is not executable"

documented_block 'Build-Depends:' >"$scratch/control"
documented=$(build_depends "$scratch/control")
kept=$(build_depends "$recipe/control")
if [ -z "$documented" ]; then
  fail "docs/building.md has no Build-Depends (a fenced block starting Build-Depends:)"
elif [ "$documented" != "$kept" ]; then
  fail "the Build-Depends of packaging/debian-recipe-test/debian/control are not docs/building.md's:"
  printf '  page:    %s\n  control: %s\n' "$documented" "$kept"
fi

[ "$failures" -eq 0 ] || exit 1
echo "debian/rules and the Build-Depends are the documented ones"
