// The page's service worker: keeps the page's files in a cache of their own
// and answers from it, so that the page opens again without the network
// once it has been visited.
//
// scripts/build-web copies this file beside index.html and writes into it
// the names of the program's files as this build asks for them
// (terre.js?v=HASH, terre.wasm?v=HASH: a build's files are only ever used
// together) and the cache's name in place of the mark below: the version
// and a hash of the files' bytes. A page built anew therefore comes with a
// worker of other bytes, which the browser's update check (on every visit,
// and the page's own registration.update()) installs beside this one. The
// new worker waits until the page has offered it and the user has said to
// reload (a message 'skip-waiting'), or until every tab of the page has
// been closed, so that nothing is swapped under someone using it.
//
// How each file is answered:
// - the page (a navigation to the folder or to index.html) and the
//   program's files: from this build's cache, the network only for what it
//   lacks. Whatever the host did to answer them (a redirect of /index.html
//   to /, compression) is kept out of what the browser is handed: a
//   navigation answered with a redirected response is refused by browsers.
// - the Earth image, which whoever hosts the page may replace: from the
//   network first, revalidated past the browser's HTTP cache (an ETag or a
//   date makes that a short answer), and from the cache only where the
//   network fails; what the network gives is kept for the next time. A new
//   image is thus shown on the first load of the page after it was put
//   there, and offline the last one seen.
'use strict';

var VERSION = '@TERRE_WEB_CACHE@';
// Caches are shared by every page of one origin: each worker's are named
// after its own scope, and it removes only its own older ones.
var PREFIX = 'terre ' + self.registration.scope + ' ';
var CACHE = PREFIX + VERSION;
var PAGE = 'index.html';
var IMAGE = 'Terre-02048.png';
// Everything the page reads when it starts, relative to this file; the
// licences and README.txt are read from the network.
var FILES = [PAGE, 'terre.js?v=@TERRE_JS@', 'terre.wasm?v=@TERRE_WASM@', IMAGE, 'manifest.webmanifest',
             'terre-192.png', 'terre-512.png', 'terre-maskable-512.png', 'terre-touch-180.png'];

// A response as the browser may be handed it for any request: one that a
// redirect led to is made anew from its status, headers and body, which
// drops the mark of the redirect and keeps everything else.
function plain(response) {
  if (!response.redirected) return response;
  return response.blob().then(function(body) {
    return new Response(body, { status: response.status, statusText: response.statusText,
                                headers: response.headers });
  });
}

function keep(cache, name, response) {
  return Promise.resolve(plain(response)).then(function(kept) { return cache.put(name, kept); });
}

self.addEventListener('install', function(event) {
  // Past the browser's HTTP cache: the files of this version, not what an
  // earlier visit left there. A file that the host does not have (404) is
  // left out, as the page does without it (a missing image gives the white
  // globe, and the page says why); any other failure, a network that fails
  // before the answer or part-way through a file among them, fails the
  // install, which the browser tries again on the next visit. Nothing is
  // kept half: the files already put in the cache go with it.
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return Promise.all(FILES.map(function(name) {
      return fetch(new Request(name, { cache: 'reload' })).then(function(response) {
        if (response.ok) return keep(cache, name, response);
        if (response.status !== 404) throw new Error(name + ': the server answered ' + response.status);
      });
    }));
  }).catch(function(error) {
    return caches.delete(CACHE).then(function() { throw error; });
  }));
});

self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf(PREFIX) === 0 && name !== CACHE;
    }).map(function(name) { return caches.delete(name); }));
  }).then(function() {
    // The first visit's page, which no worker controlled, is taken over
    // at once; a later version activates only once the user has asked
    // for it or no page of the older one is open.
    return self.clients.claim();
  }));
});

self.addEventListener('message', function(event) {
  if (event.data === 'skip-waiting') self.skipWaiting();
});

// The cache's name for a request of one of the page's files, or null. A
// navigation to the folder, or to its index.html, whatever its query, is
// the page; the other files are theirs only under this build's names,
// query and all.
function cachedName(request) {
  if (request.method !== 'GET') return null;
  var url = new URL(request.url);
  var scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || url.pathname.indexOf(scope.pathname) !== 0) return null;
  var name = url.pathname.slice(scope.pathname.length);
  if (request.mode === 'navigate') return name === '' || name === PAGE ? PAGE : null;
  name += url.search;
  return name !== PAGE && FILES.indexOf(name) >= 0 ? name : null;
}

// The image from the network, revalidated, kept for the next time; the kept
// one where the network fails or the server errs. A host that no longer has
// it (404) is believed: the page does without it.
function image(cache, request) {
  return fetch(request.url, { cache: 'no-cache', credentials: 'same-origin' }).then(function(response) {
    if (response.ok)
      return keep(cache, IMAGE, response.clone()).then(function() { return plain(response); });
    if (response.status === 404) return cache.delete(IMAGE).then(function() { return response; });
    return cache.match(IMAGE).then(function(kept) { return kept || response; });
  }, function(error) {
    return cache.match(IMAGE).then(function(kept) {
      if (kept) return kept;
      throw error;
    });
  });
}

self.addEventListener('fetch', function(event) {
  var name = cachedName(event.request);
  if (name === null) return;
  event.respondWith(caches.open(CACHE).then(function(cache) {
    if (name === IMAGE) return image(cache, event.request);
    return cache.match(name).then(function(response) {
      return response || fetch(event.request).then(plain);
    });
  }));
});
