# Shared by scripts/build-web and scripts/test-web: the service worker's
# cache name, written into the page's folder.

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
