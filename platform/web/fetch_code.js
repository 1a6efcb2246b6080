// Run before the viewer starts (emcc --pre-js), in the page that keeps its
// program as a file of its own: the page fetches terre.wasm itself, rather
// than leave it to emscripten, so that it can say how much has arrived
// (platform/web/page.js) and, where the file cannot be had or is not a
// program the browser can run, say so in a sentence instead of leaving the
// globe's box empty.
//
// scripts/build-web writes this build's hash of terre.wasm and its size in
// place of the marks below: the program is asked for under a name that no
// other build's shares, so that no cache on the way (the browser's, a
// proxy's, the service worker's) can pair this terre.js with another
// build's terre.wasm; and the size is the total that the progress counts
// towards, whatever the server says of the bytes it sends (compressed, or
// not at all).
Module['instantiateWasm'] = function(imports, receiveInstance) {
  var file = 'terre.wasm';
  var url = file + '?v=@TERRE_WASM@';
  var size = +'@TERRE_WASM_BYTES@' || 0;
  function cannot(why) {
    Module['terreCannotLoad']('terre cannot start: its program, ' + file + ', ' + why +
      ' Reloading the page may help; if it does not, the files of the page on its server need to be ' +
      'put there again.');
  }
  var received = false;
  Module['terreFetch'](url, 'the program', size)
    .then(function(bytes) {
      if (!(bytes instanceof Uint8Array)) {
        cannot('could not be loaded: the server answered ' + bytes.status +
          (bytes.statusText ? ' ' + bytes.statusText : '') + '.');
        return;
      }
      return WebAssembly.instantiate(bytes, imports).then(function(result) {
        received = true;
        receiveInstance(result.instance, result.module);
      }, function(e) {
        cannot('is damaged: the browser cannot run it (' + e + ').');
      });
    })
    .catch(function(e) {
      // The program's own start, from receiveInstance, is not the loading's.
      if (received) throw e;
      if (window.location.protocol === 'file:') {
        // Most browsers let a page opened from disk read no other file.
        var version = /^terre (\S+)$/.exec((document.getElementById('version') || {}).textContent || '');
        Module['terreCannotLoad']('terre cannot start from a file on disk here: this browser does not let a ' +
          'page opened from disk read its program, ' + file + ', beside it. Open ' +
          (version ? 'terre-' + version[1] + '.html' : 'the single-file terre-VERSION.html') +
          ', the same viewer in one file, or serve this folder with a web server (see README.txt).');
        return;
      }
      cannot('could not be loaded: ' + Module['terreFetchFailure'](e) + '.');
    });
  return {};  // the exports come later, through receiveInstance
};
