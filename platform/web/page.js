// Run before the viewer starts (emcc --pre-js): where its messages go, what
// the page says while its files arrive, a sentence instead of an empty box
// where the browser has no WebGL or the program cannot load, and the watch
// for whatever stops the viewer unforeseen.
var Module = typeof Module !== 'undefined' ? Module : {};
(function() {
  var output = document.getElementById('output');
  function show(text) {
    if (output) output.textContent += text + '\n';
  }
  // Standard output to console.log, standard error to console.error, and
  // both on the page under the globe.
  Module['print'] = function(text) { console.log(text); show(text); };
  Module['printErr'] = function(text) {
    console.error(text);
    show(text);
  };
  var canvas = document.getElementById('canvas');
  Module['canvas'] = canvas;
  Module['setStatus'] = function() {};

  // The WebGL context that the page's GL makes on the canvas, kept so that
  // the page can tell when the browser has taken it away (web_page.js),
  // whichever GL library asked for it.
  var getContext = canvas.getContext;
  canvas.getContext = function() {
    var context = getContext.apply(canvas, arguments);
    if (context && !Module['terreContext'] && typeof context.isContextLost === 'function')
      Module['terreContext'] = context;
    return context;
  };

  // What the page says goes through the page's one owner of #status
  // (terreStatus, in index.html), which shows the weightiest sentence.
  function say(kind, sentence) {
    if (window.terreStatus) window.terreStatus.say(kind, sentence);
  }

  // While the program and the image arrive: how much of each, in one
  // sentence under the page's own ("Loading terre…"), outside its live
  // region, so that a screen reader is not told each piece that arrives.
  // Each fetch reports its bytes (platform/web/fetch_image.js,
  // platform/web/fetch_code.js); the figures go once the viewer starts, or
  // give way to the sentence that says why it cannot.
  var progress = document.getElementById('progress');
  var loading = {};
  var settled = false;
  function megabytes(bytes) {
    return (bytes / 1e6).toFixed(1);
  }
  Module['terreLoading'] = function(what, loaded, total) {
    if (settled || !progress) return;
    loading[what] = [loaded, total];
    var parts = Object.keys(loading).map(function(name) {
      var got = loading[name][0], all = loading[name][1];
      if (all > 0)
        return name + ' ' + Math.min(100, Math.floor(100 * got / all)) + ' % (' + megabytes(got) + ' of ' +
          megabytes(all) + ' MB)';
      return name + ' ' + megabytes(got) + ' MB';
    });
    progress.textContent = 'Loading terre: ' + parts.join(', ') + '.';
  };
  // The figures' lines stay, unseen, so that nothing under them moves.
  function settle() {
    settled = true;
    if (progress) progress.className = 'done';
  }
  // Fetches one of the page's files, counting its bytes as they come where
  // the browser can read a body piece by piece; resolves to the bytes, or to
  // the Response itself when the server does not answer with the file.
  // `size`, where the page knows it, is the file's size; otherwise the total
  // is the server's Content-Length, but only for a body sent as it is: a
  // compressed one's Content-Length counts the compressed bytes, where the
  // reader counts the decoded ones, and then no total is given. Nor is one
  // that the bytes come to exceed. `cache` is the fetch's cache mode
  // (the browser's default without it). Rejects when the network fails,
  // before the answer or part-way through the file (a dropped connection):
  // the error then carries how many bytes had come (loaded) and were to come
  // (total, 0 where it is not known), and terreFetchFailure puts it in
  // words.
  Module['terreFetch'] = function(file, what, size, cache) {
    var options = { credentials: 'same-origin' };
    if (cache) options.cache = cache;
    return fetch(file, options).then(function(response) {
      if (!response.ok) return response;
      var encoding = (response.headers.get('Content-Encoding') || 'identity').trim().toLowerCase();
      var total = size > 0 ? size :
        encoding === 'identity' ? parseInt(response.headers.get('Content-Length'), 10) || 0 : 0;
      if (!response.body || !response.body.getReader)
        return response.arrayBuffer().then(function(bytes) { return new Uint8Array(bytes); });
      var reader = response.body.getReader();
      var pieces = [];
      var loaded = 0;
      Module['terreLoading'](what, 0, total);
      function next() {
        return reader.read().then(function(piece) {
          if (piece.done) {
            var bytes = new Uint8Array(loaded);
            var at = 0;
            pieces.forEach(function(p) { bytes.set(p, at); at += p.length; });
            return bytes;
          }
          pieces.push(piece.value);
          loaded += piece.value.length;
          if (loaded > total) total = 0;
          Module['terreLoading'](what, loaded, total);
          return next();
        }, function(error) {
          var failed = new Error(String(error));
          failed.loaded = loaded;
          failed.total = total;
          throw failed;
        });
      }
      return next();
    });
  };
  Module['terreFetchFailure'] = function(error) {
    if (error && typeof error.loaded === 'number')
      return 'the network failed part-way, after ' + megabytes(error.loaded) +
        (error.total > 0 ? ' of ' + megabytes(error.total) : '') + ' MB (' + error.message + ')';
    return 'the network failed or something blocked it (' + error + ')';
  };
  var cannotLoad = false;
  Module['terreCannotLoad'] = function(sentence) {
    if (settled) return;
    cannotLoad = true;
    settle();
    console.error(sentence);
    say('cannot-load', sentence);
  };
  // The viewer runs: the loading's sentence goes (a stop said meanwhile
  // stays, being weightier).
  Module['terreStarted'] = function() {
    settle();
    if (window.terreStatus) window.terreStatus.clear('loading');
  };

  // The viewer stopped by what the page did not foresee: an abort (which a
  // request for memory that the browser cannot meet ends in), an error
  // thrown by the program, or one of the page's own scripts failing, while
  // the page loads or once the viewer runs. Each is handed to the page's
  // side (web_page.js), which says so, stops the frames and the controls
  // and prints the cause on the console. Escape's exit, which emscripten
  // throws as ExitStatus, is the viewer's normal end, and 'unwind' the
  // main loop's start; a page that has said that it cannot load has said
  // what went wrong already.
  function unforeseen(error) {
    return !(typeof ExitStatus === 'function' && error instanceof ExitStatus) && error !== 'unwind';
  }
  function stopped(error) {
    if (cannotLoad || !unforeseen(error) || !Module['terreStop']) return;
    settle();
    Module['terreStop'](error);
  }
  Module['onAbort'] = function(what) {
    // Made here, where the stack still shows what aborted.
    var error = new Error('Aborted(' + (what === undefined ? '' : what) + ')');
    error.name = 'Abort';
    stopped(error);
  };
  // Only the page's own failures stop it: those of its own scripts (this
  // one, terre.js, or the page itself, where the single file keeps them) and
  // of the program. Another script's (a host's, an extension's, one of
  // another origin, whose error the browser keeps to itself as "Script
  // error.") and the browser's notice of a ResizeObserver loop, which
  // breaks nothing, are left alone, and only logged.
  var ownFiles = [location.href];
  if (document.currentScript && document.currentScript.src) ownFiles.push(document.currentScript.src);
  // Firefox names the code that a file evaluates or puts in the page after
  // that file: "FILE line 1 > eval", "FILE line 1 > injectedScript".
  function bare(url) {
    return String(url).replace(/ line \d+ > .*$/, '').split('#')[0].split('?')[0];
  }
  function ownFile(url) {
    return ownFiles.some(function(file) { return bare(file) === bare(url); });
  }
  function othersError(event) {
    if (/^ResizeObserver loop/.test(event.message || '')) return true;
    if (event.filename) return !ownFile(event.filename);
    return event.message === 'Script error.' && !event.error;
  }
  // A rejection names no file: the reason's stack does, where it has one
  // (its first frame with an address, in any engine's form of it).
  function othersRejection(reason) {
    var stack = reason && typeof reason.stack === 'string' ? reason.stack : '';
    var frame = /([a-z][a-z0-9+.-]*:\/\/[^\s()]+?):\d+:\d+/i.exec(stack);
    return !!frame && !ownFile(frame[1]);
  }
  function leftAlone(what, error) {
    console.warn('terre: ' + what + ' of another script, left alone: ' + error);
  }
  window.addEventListener('error', function(event) {
    // A file that fails to load is an event on its element, not the window's
    // (the one that names the page's program is said by index.html).
    if (event.target && event.target !== window) return;
    var error = event.error !== undefined && event.error !== null ? event.error : new Error(event.message);
    if (othersError(event)) leftAlone('an error', event.message || error);
    else stopped(error);
  });
  window.addEventListener('unhandledrejection', function(event) {
    if (othersRejection(event.reason)) leftAlone('a rejection', event.reason);
    else stopped(event.reason);
  });

  var probe = document.createElement('canvas');
  var gl = null;
  try {
    gl = probe.getContext('webgl') || probe.getContext('experimental-webgl');
  } catch (e) {
    gl = null;
  }
  if (!gl) {
    Module['noInitialRun'] = true;
    settle();
    say('cannot-load', 'This browser cannot show the globe: it has no WebGL, or WebGL is turned off. ' +
        'terre needs WebGL (OpenGL in the browser) to draw.');
  } else {
    var lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
  }
})();
