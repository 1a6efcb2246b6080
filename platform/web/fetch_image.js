// Run before the viewer starts (emcc --pre-js), in the page that keeps the
// Earth image as a file of its own: the viewer reads Terre-02048.png from its
// working directory, as on the desktop, so the page fetches the file that
// sits beside it into that directory first, saying how much has arrived
// (platform/web/page.js). A missing file, or a page opened from disk where
// nothing can be fetched, leaves the directory without it: the viewer then
// draws the white globe and says why. So does a file whose fetch fails
// part-way (a dropped connection), of which nothing is kept; the page says
// first that the network failed, and after how much of the file.
Module['preRun'] = (Module['preRun'] || []).concat(function() {
  addRunDependency('Terre-02048.png');
  function done() { removeRunDependency('Terre-02048.png'); }
  try {
    // Revalidated past the browser's HTTP cache: a host that put another
    // image there has it shown now, not once its cache time has run out.
    Module['terreFetch']('Terre-02048.png', 'the Earth image', 0, 'no-cache')
      .then(function(bytes) {
        if (bytes instanceof Uint8Array) FS.writeFile('Terre-02048.png', bytes);
      })
      .catch(function(e) {
        // From disk, where the browser lets the page read nothing, the
        // viewer's own line says enough.
        if (window.location.protocol !== 'file:')
          Module['printErr']('The Earth image, Terre-02048.png, could not be fetched: ' +
            Module['terreFetchFailure'](e) + '.');
      })
      .then(done);
  } catch (e) {
    done();
  }
});
