// The page's side of the viewer (the browser only; see web_page.cpp),
// as an emscripten JS library: emcc links it with --js-library, where its
// glutIdleFunc, glutPostRedisplay and glutSwapBuffers take the place of
// emscripten's GLUT's own (which idles on a 4 ms timer and draws a frame
// late), so that idle passes and frames share the browser's animation
// frames. It also runs the controls under the globe (one button per key,
// each handing the viewer's keyboard handler that key's code), and holds
// the page while the browser has taken the canvas's WebGL context away,
// until it gives it back.

mergeInto(LibraryManager.library, {
  $TerrePage__deps: ['$GLUT', '$Browser', 'terre_glContextRestored', 'terre_glBufferBytes'],
  $TerrePage: {
    frames: 0,
    ended: false,
    lost: false,     // the WebGL context has been taken away, and not yet given back
    restored: 0,     // how many times it has been given back
    ready: false,
    frameRequested: false,
    redisplay: false,  // a frame has been asked for (glutPostRedisplay)
    nextIdle: null,  // when the next idle pass is due (requestAnimationFrame's clock, ms)
    listeners: [],   // [target, type, handler] of the page's own input
    dragging: null,  // the pointer that drags, while one does
    dragAt: null,    // where it was last, in the canvas's device pixels

    // window.terre: read-only, for the tests and the curious.
    publish: function() {
      var view = {};
      ['frames', 'ended', 'lost', 'restored', 'ready'].forEach(function(name) {
        Object.defineProperty(view, name, { get: function() { return TerrePage[name]; }, enumerable: true });
      });
      // The memory that the page's drawing holds: the bytes in its live
      // WebGL buffers, and its WebAssembly memory (which never shrinks: the
      // most the page has needed).
      Object.defineProperty(view, 'bufferBytes', { get: function() { return _terre_glBufferBytes(); },
                                                   enumerable: true });
      Object.defineProperty(view, 'memoryBytes', { get: function() { return HEAP8.buffer.byteLength; },
                                                   enumerable: true });
      Object.defineProperty(window, 'terre', { value: Object.freeze(view), enumerable: true });
    },

    listen: function(target, type, handler, options) {
      target.addEventListener(type, handler, options);
      TerrePage.listeners.push([target, type, handler, options]);
    },

    // The pointer's position in the canvas's device pixels (the backing
    // store's), y down: CSS pixels times the canvas's scale.
    canvasPoint: function(event) {
      var canvas = Module['canvas'];
      var box = canvas.getBoundingClientRect();
      var scaleX = box.width > 0 ? canvas.width / box.width : 1;
      var scaleY = box.height > 0 ? canvas.height / box.height : 1;
      return [Math.round((event.clientX - box.left) * scaleX), Math.round((event.clientY - box.top) * scaleY)];
    },

    // The code handed to the viewer's keyboard handler for a key: the
    // character it produces, whatever the keyboard's layout; null for keys
    // that produce none (arrows, Shift alone) and for shortcuts.
    keyCode: function(event) {
      if (event.metaKey || (event.ctrlKey && !event.altKey)) return null;  // Ctrl+Alt is AltGr on Windows
      switch (event.key) {
        case 'Enter': return 13;
        case 'Escape': return 27;
        case 'Tab': return null;
      }
      if (typeof event.key === 'string' && event.key.length === 1) {
        var code = event.key.charCodeAt(0);
        if (code >= 32 && code < 127) return code;
      }
      return null;
    },

    // Runs one of the viewer's handlers; Escape's ends the program, which
    // emscripten reports by throwing ExitStatus.
    call: function(handler) {
      try {
        handler();
      } catch (e) {
        if (!(e instanceof ExitStatus)) throw e;
        TerrePage.ended = true;
        _terrePageEnded();
      }
    },

    onKeyDown: function(event) {
      var code = TerrePage.keyCode(event);
      if (code === null) return;
      event.preventDefault();
      TerrePage.call(function() { _terrePageKey(code); });
      TerrePage.showState();
    },

    // A control's click: a tap, a mouse click, or Enter or Space on the
    // focused button (the browser turns those into one click; the canvas,
    // which the button is not inside, never sees the key).
    onControl: function(event) {
      var code = parseInt(event.currentTarget.getAttribute('data-key'), 10);
      if (!(code > 0)) return;
      TerrePage.call(function() { _terrePageControl(code); });
      TerrePage.showState();
    },

    // The buttons that carry a key's code, under the globe.
    controls: function() {
      return Array.prototype.slice.call(document.querySelectorAll('#controls button[data-key]'));
    },

    // The switches' aria-pressed and the detail's number, as the viewer's
    // state is now: read from the program after every command, never kept
    // here.
    showState: function() {
      if (TerrePage.ended || TerrePage.lost) return;
      var pressed = {
        'control-texture': _terrePageState(0),
        'control-mesh': _terrePageState(1),
        'control-spin': _terrePageState(2),
        'control-outlines': _terrePageState(3) ? 0 : 1,
      };
      Object.keys(pressed).forEach(function(id) {
        var button = document.getElementById(id);
        if (button) button.setAttribute('aria-pressed', pressed[id] ? 'true' : 'false');
      });
      var detail = document.getElementById('detail');
      if (detail) detail.textContent = String(_terrePageState(4));
    },

    // The page's input: the keys and the drag on the globe, the controls.
    startInput: function() {
      var canvas = Module['canvas'];
      TerrePage.listen(canvas, 'keydown', TerrePage.onKeyDown, false);
      TerrePage.listen(canvas, 'pointerdown', TerrePage.onPointerDown, false);
      TerrePage.listen(canvas, 'pointermove', TerrePage.onPointerMove, false);
      TerrePage.listen(canvas, 'pointerup', TerrePage.onPointerUp, false);
      TerrePage.listen(canvas, 'pointercancel', TerrePage.onPointerUp, false);
      TerrePage.listen(canvas, 'contextmenu', function(event) { event.preventDefault(); }, false);
      TerrePage.controls().forEach(function(button) {
        TerrePage.listen(button, 'click', TerrePage.onControl, false);
        button.disabled = false;
      });
    },

    // Input and controls off: for good after Escape, until the picture
    // comes back after a loss. A drag under way ends where the pointer was
    // last, so that the viewer is not left holding its button down.
    stopInput: function() {
      TerrePage.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
      TerrePage.listeners = [];
      if (TerrePage.dragging !== null && TerrePage.dragAt && !TerrePage.ended) {
        var p = TerrePage.dragAt;
        TerrePage.call(function() { _terrePagePointer(0, p[0], p[1]); });
      }
      TerrePage.dragging = null;
      TerrePage.controls().forEach(function(button) { button.disabled = true; });
    },

    // The browser's webglcontextlost: the page asks for the context back
    // (without this the browser keeps it lost for good), unless the viewer
    // has ended.
    onContextLost: function(event) {
      if (TerrePage.ended) return;
      event.preventDefault();
      TerrePage.lose();
    },

    // The browser has taken the WebGL context away (a phone short of memory,
    // a GPU reset, WEBGL_lose_context): nothing can be drawn until it gives
    // it back, so the frames and the input stop meanwhile; the viewer's
    // state stays as it is. A browser may never give it back: the page says
    // that the picture is being restored and offers a reload at once, which
    // starts the viewer afresh with a new context.
    lose: function() {
      if (TerrePage.lost || TerrePage.ended) return;
      TerrePage.lost = true;
      var focused = document.activeElement;
      var hadFocus = focused === Module['canvas'] || TerrePage.controls().indexOf(focused) >= 0;
      TerrePage.stopInput();
      var status = document.getElementById('status');
      if (status)
        status.textContent = 'The picture was lost: the browser took the globe\'s WebGL context away, as it may ' +
          'when it needs the memory. It is being restored, with the viewer as it was, once the browser gives the ' +
          'context back; if it does not, Reload the page to start the viewer again.';
      var reload = document.getElementById('reload');
      if (reload) {
        reload.hidden = false;
        reload.disabled = false;
        if (!TerrePage.reloadListened) {
          reload.addEventListener('click', function() { window.location.reload(); });
          TerrePage.reloadListened = true;
        }
        if (hadFocus) reload.focus();
      }
    },

    // The browser's webglcontextrestored: the context is back, empty. The
    // page's GL makes its shaders, buffers and texture on it again from what
    // it kept, the next frame tells WebGL the GL's state anew, and the page
    // carries on: its input and controls, its status cleared, a frame.
    restore: function() {
      if (!TerrePage.lost || TerrePage.ended || TerrePage.contextLost()) return;
      var context = Module['terreContext'];
      // Extensions belong to the context: enabled again as when it was made
      // (the page's GL counts on OES_element_index_uint where there is one).
      (context.getSupportedExtensions() || []).forEach(function(name) {
        if (name.indexOf('lose_context') < 0 && name.indexOf('debug') < 0) context.getExtension(name);
      });
      _terre_glContextRestored();
      TerrePage.lost = false;
      TerrePage.restored++;
      TerrePage.nextIdle = null;
      var reload = document.getElementById('reload');
      var hadFocus = reload && document.activeElement === reload;
      if (reload) reload.hidden = true;
      var status = document.getElementById('status');
      if (status) status.textContent = '';
      TerrePage.startInput();
      TerrePage.showState();
      if (hadFocus) Module['canvas'].focus();
      TerrePage.redisplay = true;
      TerrePage.requestFrame();
    },

    // Whether the canvas's WebGL context has gone: the context is the one
    // that the page's GL made on the canvas (caught by platform/web/page.js),
    // whichever GL that is.
    contextLost: function() {
      var context = Module['terreContext'];
      return !!(context && context.isContextLost && context.isContextLost());
    },

    onPointerDown: function(event) {
      var canvas = Module['canvas'];
      canvas.focus();
      if (TerrePage.dragging !== null || !event.isPrimary || event.button !== 0) return;
      event.preventDefault();
      try { canvas.setPointerCapture(event.pointerId); } catch (e) {}
      TerrePage.dragging = event.pointerId;
      var p = TerrePage.canvasPoint(event);
      TerrePage.dragAt = p;
      TerrePage.call(function() { _terrePagePointer(1, p[0], p[1]); });
    },

    onPointerMove: function(event) {
      if (event.pointerId !== TerrePage.dragging) return;
      event.preventDefault();
      var p = TerrePage.canvasPoint(event);
      TerrePage.dragAt = p;
      TerrePage.call(function() { _terrePageMotion(p[0], p[1]); });
    },

    onPointerUp: function(event) {
      if (event.pointerId !== TerrePage.dragging) return;
      TerrePage.dragging = null;
      var p = TerrePage.canvasPoint(event);
      TerrePage.call(function() { _terrePagePointer(0, p[0], p[1]); });
    },

    // One animation frame: GLUT's idle pass, when one is due, then the
    // frame asked for, if any, so that a pass is drawn in the same frame.
    //
    // The idle passes come at 60 a second, whatever the display's rate: a
    // pass a quarter period early counts as on time, so that a 60 Hz
    // display's frames are never skipped for their jitter; a display at 120
    // or 144 Hz skips the frames in between, and an unlimited one many.
    // Late by a period or more (a hidden tab, which gets no animation
    // frames, or a slow frame), the rhythm starts afresh rather than
    // catching up. Without an idle handler and a frame to draw, no animation
    // frame is asked for: a stopped globe costs nothing.
    onFrame: function(now) {
      TerrePage.frameRequested = false;
      // The context can go between two frames, before the browser's event
      // that says so: nothing is drawn into a lost context, and the frames
      // asked for meanwhile wait for it to come back.
      if (!TerrePage.lost && TerrePage.contextLost()) TerrePage.lose();
      if (TerrePage.lost) return;
      if (GLUT.idleFunc) {
        var period = 1000 / 60;
        var next = TerrePage.nextIdle;
        var due = false;
        if (next === null || now - next >= period || next - now > 2 * period) {
          TerrePage.nextIdle = now + period;
          due = true;
        } else if (now >= next - period / 4) {
          TerrePage.nextIdle = next + period;
          due = true;
        }
        if (due) TerrePage.call(function() { {{{ makeDynCall('v', 'GLUT.idleFunc') }}}(); });
        if (GLUT.idleFunc) TerrePage.requestFrame();
      } else {
        TerrePage.nextIdle = null;
      }
      if (TerrePage.redisplay && GLUT.displayFunc) {
        TerrePage.redisplay = false;
        TerrePage.call(function() { {{{ makeDynCall('v', 'GLUT.displayFunc') }}}(); });
      }
    },

    requestFrame: function() {
      if (TerrePage.frameRequested) return;
      TerrePage.frameRequested = true;
      window.requestAnimationFrame(TerrePage.onFrame);
    },
  },

  glutIdleFunc__deps: ['$TerrePage'],
  glutIdleFunc: function(func) {
    GLUT.idleFunc = func;
    if (func) TerrePage.requestFrame();
  },

  glutPostRedisplay__deps: ['$TerrePage'],
  glutPostRedisplay: function() {
    TerrePage.redisplay = true;
    if (GLUT.displayFunc) TerrePage.requestFrame();
  },

  // The browser shows the frame when the handler returns; counted here.
  // As a buffer swap does, it flushes GL: the page's GL draws what it has
  // collected (platform/web/gl/).
  glutSwapBuffers__deps: ['$TerrePage', 'terre_glFlush'],
  glutSwapBuffers: function() {
    _terre_glFlush();
    TerrePage.frames++;
    TerrePage.ready = true;
  },

  terre_page_take_input__deps: ['$TerrePage', '$GLUT'],
  terre_page_take_input: function(version) {
    var canvas = Module['canvas'];
    // GLUT's own listeners go: its keys come from the keyboard's layout and
    // its drag hands over stale positions.
    [['keydown', GLUT.onKeydown], ['keyup', GLUT.onKeyup], ['mousemove', GLUT.onMousemove],
     ['mousedown', GLUT.onMouseButtonDown], ['mouseup', GLUT.onMouseButtonUp],
     ['mousewheel', GLUT.onMouseWheel], ['DOMMouseScroll', GLUT.onMouseWheel],
     ['touchmove', GLUT.touchHandler], ['touchstart', GLUT.touchHandler],
     ['touchend', GLUT.touchHandler]].forEach(function(pair) {
      window.removeEventListener(pair[0], pair[1], true);
    });
    TerrePage.startInput();
    // Not through listen(): the loss and the return are watched for while
    // the input is stopped.
    canvas.addEventListener('webglcontextlost', TerrePage.onContextLost, false);
    canvas.addEventListener('webglcontextrestored', TerrePage.restore, false);
    TerrePage.publish();
    var shown = document.getElementById('version');
    if (shown) shown.textContent = UTF8ToString(version);
    if (Module['terreStarted']) Module['terreStarted']();
    // A spinning globe is a moving picture that starts by itself: where the
    // user has asked for less motion, the page starts with the spin off, as
    // if 'a' had been pressed once; the spin button starts it.
    if (window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches)
      TerrePage.call(function() { _terrePageKey(97); });
    TerrePage.showState();
    canvas.focus();
  },

  terre_page_show_ended__deps: ['$TerrePage'],
  terre_page_show_ended: function() {
    TerrePage.ended = true;
    TerrePage.stopInput();
    var status = document.getElementById('status');
    if (status) status.textContent = 'The viewer has ended (End or Escape). Reload the page to start it again.';
  },
});
