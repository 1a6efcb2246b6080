#!/usr/bin/env bash
# Usage: compile_for_windows.sh MINGW_CXX SOURCE_DIR GLUT_INCLUDE_DIR PNG_INCLUDE_DIR [DEFINITIONS [GENERATED_DIR]]
#
# Compiles each product source that the Windows build takes (app/, input/,
# render/, texture/, and platform/windows/ with platform/shared/) for 64-bit
# Windows, with the preprocessor DEFINITIONS that the build gives them (a
# CMake list: NAME=VALUE;...) and the files that the build generates for them
# in GENERATED_DIR (--help's keys). The GLUT and libpng headers are the host's,
# which serve every platform; GL's own header is mingw-w64's. A source that
# reaches for a call Windows does not have fails here.
set -euo pipefail
cxx=$1 source=$2 glut_include=$3 png_include=$4
definitions=()
IFS=';' read -r -a names <<<"${5:-}"
for name in "${names[@]}"; do
  if [ -n "$name" ]; then definitions+=("-D$name"); fi
done
generated=()
if [ -n "${6:-}" ]; then generated=(-I "$6"); fi
scratch=$(mktemp -d -t terre-windows-compile.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Only these headers are taken from the host: the rest of its include
# directory is Linux's and must stay out of sight.
mkdir -p "$scratch/include/GL"
for header in glut.h freeglut.h freeglut_std.h freeglut_ext.h freeglut_ucall.h; do
  [ -f "$glut_include/GL/$header" ] && cp -L "$glut_include/GL/$header" "$scratch/include/GL/"
done
for header in png.h pngconf.h pnglibconf.h; do
  cp -L "$png_include/$header" "$scratch/include/"
done

failed=0
count=0
while IFS= read -r file; do
  count=$((count + 1))
  if ! "$cxx" -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -DFREEGLUT_STATIC "${definitions[@]}" \
      -I "$source" "${generated[@]}" -isystem "$scratch/include" -c "$file" -o "$scratch/object.o" 2>"$scratch/errors.txt"; then
    printf 'FAIL: %s does not compile for Windows:\n' "${file#"$source"/}"
    cat "$scratch/errors.txt"
    failed=1
  fi
done < <(find "$source/app" "$source/input" "$source/render" "$source/texture" "$source/platform/windows" \
  "$source/platform/shared" -name '*.cpp' | sort)

[ "$count" -gt 0 ] || { echo "FAIL: no product source found under $source"; exit 1; }
[ "$failed" -eq 0 ] || exit 1
echo "All $count product sources compile for Windows with $(basename "$cxx")."
