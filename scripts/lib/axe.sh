# Sourced by scripts/test-web: axe-core, the accessibility audit that the
# browser cases run in each engine (tests/web/a11y_cases.py), from the npm
# registry at the version pinned here, into a folder of the build (never the
# source tree). Sets TERRE_AXE to its axe.min.js; where it cannot be had
# (no network, the registry down), TERRE_AXE_MISSING says why, and the audit's
# cases fail with that sentence rather than the whole run.
TERRE_AXE_VERSION=4.10.3
# Where npm comes with a nodejs of its own, Debian's npm package is not
# needed (and conflicts with it); a failed install is the audit's failure.
command -v npm >/dev/null || (ensure_packages npm) || true
axe_dir="$TERRE_ROOT/build/axe-core-$TERRE_AXE_VERSION"
export TERRE_AXE="$axe_dir/node_modules/axe-core/axe.min.js"
export TERRE_AXE_MISSING=""
if [ ! -f "$TERRE_AXE" ] && ! command -v npm >/dev/null; then
  TERRE_AXE_MISSING="axe-core $TERRE_AXE_VERSION cannot be installed: there is no npm (Debian's package npm)"
  say "scripts/test-web: $TERRE_AXE_MISSING: the accessibility audit's cases will fail"
elif [ ! -f "$TERRE_AXE" ]; then
  mkdir -p "$axe_dir"
  if ! npm install --prefix "$axe_dir" --no-save --no-audit --no-fund --no-package-lock \
      "axe-core@$TERRE_AXE_VERSION" >"$axe_dir/npm.log" 2>&1 || [ ! -f "$TERRE_AXE" ]; then
    TERRE_AXE_MISSING="axe-core $TERRE_AXE_VERSION could not be installed from the npm registry (npm install"
    TERRE_AXE_MISSING+=" --prefix $axe_dir axe-core@$TERRE_AXE_VERSION failed; see $axe_dir/npm.log)"
    say "scripts/test-web: $TERRE_AXE_MISSING: the accessibility audit's cases will fail"
  fi
fi
