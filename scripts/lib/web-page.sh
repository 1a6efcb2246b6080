# Shared by scripts/build-web and scripts/test-web: the names of the
# program's files and the service worker's cache name, written into the
# page's folder.

# file_hash FILE: the first 16 hexadecimal digits of FILE's SHA-256.
file_hash() {
  sha256sum "$1" | cut -c 1-16
}

# stamp_program FOLDER: has FOLDER's page ask for its program's files under
# names of this build's own, terre.js?v=HASH and terre.wasm?v=HASH (each
# file's hash, terre.js's taken once it names terre.wasm's), so that no
# cache can pair one build's terre.js with another's terre.wasm; writes
# terre.wasm's size into terre.js, the total of the page's progress, and
# both names into service_worker.js, which keeps the files under them.
stamp_program() {
  local folder=$1 wasm bytes js file mark
  wasm=$(file_hash "$folder/terre.wasm")
  bytes=$(stat -c %s "$folder/terre.wasm")
  for mark in @TERRE_WASM@ @TERRE_WASM_BYTES@; do
    [ "$(grep -o "$mark" "$folder/terre.js" | wc -l)" = 1 ] || {
      say "$folder/terre.js does not hold the mark $mark once"
      return 1
    }
  done
  sed -i -e "s|@TERRE_WASM@|$wasm|" -e "s|@TERRE_WASM_BYTES@|$bytes|" "$folder/terre.js"
  js=$(file_hash "$folder/terre.js")
  sed -i -e "s|@TERRE_JS@|$js|" -e "s|@TERRE_WASM@|$wasm|" "$folder/service_worker.js"
  grep -qF "'terre.js?v=$js', 'terre.wasm?v=$wasm'" "$folder/service_worker.js" || {
    say "$folder/service_worker.js does not name terre.js?v=... and terre.wasm?v=... to keep"
    return 1
  }
  sed -i "s|src=\"terre.js\"|src=\"terre.js?v=$js\"|" "$folder/index.html"
  grep -qF "src=\"terre.js?v=$js\"" "$folder/index.html" || {
    say "$folder/index.html does not load terre.js"
    return 1
  }
}

# stamp_service_worker FOLDER VERSION: names the cache of FOLDER's
# service_worker.js after VERSION and a hash of every other file of the
# folder (their names and bytes, in a fixed order), in place of the name it
# carries. Any change to the page's files thus changes the worker's bytes,
# which is what the browser's update check looks at; the same files give the
# same name, so the folder's bytes stay the same from build to build.
stamp_service_worker() {
  local folder=$1 version=$2 hash
  hash=$(cd "$folder" && find . -type f ! -path ./service_worker.js -print0 | LC_ALL=C sort -z |
    xargs -0 sha256sum | sha256sum | cut -c 1-16)
  sed -i "s|^var VERSION = '[^']*';\$|var VERSION = '$version-$hash';|" "$folder/service_worker.js"
  grep -qxF "var VERSION = '$version-$hash';" "$folder/service_worker.js" || {
    say "$folder/service_worker.js has no line 'var VERSION = ...;' to name its cache in"
    return 1
  }
}
