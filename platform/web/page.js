// Run before the viewer starts (emcc --pre-js): where its messages go, and a
// sentence instead of an empty box where the browser has no WebGL.
var Module = typeof Module !== 'undefined' ? Module : {};
(function() {
  var output = document.getElementById('output');
  var status = document.getElementById('status');
  function show(text) {
    if (output) output.textContent += text + '\n';
  }
  // Standard output to console.log, standard error to console.error, and
  // both on the page under the globe.
  Module['print'] = function(text) { console.log(text); show(text); };
  Module['printErr'] = function(text) {
    // emscripten's GL emulation announces itself on every start: a note for
    // developers, not a message of the viewer's.
    if (/^WARNING: using emscripten GL /.test(text)) {
      console.debug(text);
      return;
    }
    console.error(text);
    show(text);
  };
  Module['canvas'] = document.getElementById('canvas');
  Module['setStatus'] = function() {};
  var probe = document.createElement('canvas');
  var gl = null;
  try {
    gl = probe.getContext('webgl') || probe.getContext('experimental-webgl');
  } catch (e) {
    gl = null;
  }
  if (!gl) {
    Module['noInitialRun'] = true;
    if (status)
      status.textContent = 'This browser cannot show the globe: it has no WebGL, or WebGL is turned off. ' +
        'terre needs WebGL (OpenGL in the browser) to draw.';
  } else {
    var lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
  }
})();
