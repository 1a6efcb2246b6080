// Run before the viewer starts (emcc --pre-js), in the page that keeps the
// Earth image as a file of its own: the viewer reads Terre-02048.png from its
// working directory, as on the desktop, so the page fetches the file that
// sits beside it into that directory first. A missing file, or a page opened
// from disk where nothing can be fetched, leaves the directory without it:
// the viewer then draws the white globe and says why.
Module['preRun'] = (Module['preRun'] || []).concat(function() {
  addRunDependency('Terre-02048.png');
  function done() { removeRunDependency('Terre-02048.png'); }
  try {
    fetch('Terre-02048.png')
      .then(function(response) { return response.ok ? response.arrayBuffer() : null; })
      .then(function(bytes) {
        if (bytes) FS.writeFile('Terre-02048.png', new Uint8Array(bytes));
      })
      .catch(function() {})
      .then(done);
  } catch (e) {
    done();
  }
});
