#!/usr/bin/env bash
# A committed link that is not the one its panel is drawn from is named, and
# fails the check: terre_figures --compare-with against a copy of the
# committed pictures and views.tsv whose link for the third panel of
# mesh-detail.png says detail 17 where the panel is drawn at 16.
#
#   stale_link_is_named.sh TERRE_FIGURES SOURCE_DIR WORK_DIR
set -euo pipefail
figures=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work/committed"
(cd "$source" && find docs assets -name '*.png' -o -name views.tsv) | while read -r path; do
  mkdir -p "$work/committed/$(dirname "$path")"
  cp "$source/$path" "$work/committed/$path"
done
views="$work/committed/docs/figures/views.tsv"
sed -i '/^docs\/figures\/mesh-detail.png\t3\t/s/detail=16&/detail=17\&/' "$views"
grep -q 'detail=17&' "$views" || { echo "no link of mesh-detail.png's third panel to change in $views"; exit 1; }

status=0
"$figures" "$work/fresh" --compare-with "$work/committed" >"$work/out.txt" 2>&1 || status=$?
cat "$work/out.txt"
[ "$status" -ne "${TERRE_SKIPPED_STATUS:-77}" ] || exit "$status"
[ "$status" -eq 1 ] || { echo "FAIL: the check ended with status $status against the changed link, not 1"; exit 1; }
grep -q '^docs/figures/views.tsv: STALE link, line [0-9]*.*mesh-detail.png.3.*detail=16&.*detail=17&' "$work/out.txt" ||
  { echo "FAIL: the changed link is not named"; exit 1; }
! grep -q '\.png: STALE' "$work/out.txt" || { echo "FAIL: a picture is called stale: only the link changed"; exit 1; }
echo "PASS: the link unlike its panel is named, and only it"
