// The page's service worker: keeps the page's files in a cache of their own
// and answers from it first, so that the page opens again without the
// network once it has been visited.
//
// scripts/build-web copies this file beside index.html and writes the cache's
// name in place of the mark below: the version and a hash of the files'
// bytes. A page built anew therefore comes with a worker of other bytes,
// which the browser's update check (on every visit, and the page's own
// registration.update()) installs beside this one. The new worker waits
// until the page has offered it and the user has said to reload (a message
// 'skip-waiting'), or until every tab of the page has been closed, so that
// nothing is swapped under someone using it.
'use strict';

var VERSION = '@TERRE_WEB_CACHE@';
// Caches are shared by every page of one origin: each worker's are named
// after its own scope, and it removes only its own older ones.
var PREFIX = 'terre ' + self.registration.scope + ' ';
var CACHE = PREFIX + VERSION;
// Everything the page reads when it starts, relative to this file; the
// licences and README.txt are read from the network.
var FILES = ['index.html', 'terre.js', 'terre.wasm', 'Terre-02048.png', 'manifest.webmanifest',
             'terre-192.png', 'terre-512.png', 'terre-maskable-512.png', 'terre-touch-180.png'];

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
        if (response.ok) return cache.put(name, response);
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

// The cache's name for a request of one of the page's files, or null.
function cachedName(request) {
  if (request.method !== 'GET') return null;
  var url = new URL(request.url);
  var scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || url.pathname.indexOf(scope.pathname) !== 0) return null;
  var name = url.pathname.slice(scope.pathname.length);
  if (name === '') name = 'index.html';
  return FILES.indexOf(name) >= 0 ? name : null;
}

self.addEventListener('fetch', function(event) {
  var name = cachedName(event.request);
  if (name === null) return;
  event.respondWith(caches.open(CACHE).then(function(cache) {
    return cache.match(name);
  }).then(function(response) {
    return response || fetch(event.request);
  }));
});
