// Run before the viewer starts (emcc --pre-js), in the page of the folder
// only (not in the single file): links the web app manifest, registers the
// service worker that keeps the page's files for offline use
// (service_worker.js, beside index.html), and offers a new version once one
// is ready. Where browsers allow no service
// worker (a page opened from disk, a plain http address other than
// localhost's) nothing is attempted, and nothing is said about it.
(function() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext ||
      (location.protocol !== 'https:' && location.protocol !== 'http:'))
    return;
  var container = navigator.serviceWorker;
  // The manifest too: a browser fetches it as soon as the page links it, and
  // says so in the console where it cannot (from disk).
  var manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
  var asked = false;
  var offer = null;

  // "a new version of terre is ready — reload", the last word a button
  // that lets the waiting worker take over; the page reloads once it has.
  function offerUpdate(registration) {
    if (offer || !container.controller) return;  // the first visit: nothing older to replace
    offer = document.createElement('p');
    offer.id = 'update';
    offer.lang = 'en';
    offer.setAttribute('role', 'status');
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'reload';
    button.style.minWidth = button.style.minHeight = '44px';
    button.addEventListener('click', function() {
      button.disabled = true;
      asked = true;
      // Taken already, by the same offer in another tab: only the reload.
      if (registration.waiting) registration.waiting.postMessage('skip-waiting');
      else location.reload();
    });
    offer.appendChild(document.createTextNode('a new version of terre is ready \u2014 '));
    offer.appendChild(button);
    var status = document.getElementById('status');
    if (status && status.parentNode) status.parentNode.insertBefore(offer, status.nextSibling);
    else document.body.appendChild(offer);
  }

  container.addEventListener('controllerchange', function() {
    if (asked) location.reload();
  });

  window.addEventListener('load', function() {
    container.register('service_worker.js').then(function(registration) {
      function watch(worker) {
        if (!worker) return;
        worker.addEventListener('statechange', function() {
          if (worker.state === 'installed') offerUpdate(registration);
        });
      }
      if (registration.waiting) offerUpdate(registration);
      watch(registration.installing);
      registration.addEventListener('updatefound', function() { watch(registration.installing); });
      // The browser checks for a new worker as the page opens too; this
      // check also covers a page kept open from a cache of its own.
      if (container.controller) return registration.update();
    }).catch(function() {
      // No offline copy (a server that does not serve the worker, storage
      // turned off): the page works on from the network as before.
    });
  });
})();
