// The page's side of the viewer (the browser only; see web_page.cpp),
// as an emscripten JS library: emcc links it with --js-library, where its
// glutIdleFunc, glutPostRedisplay and glutSwapBuffers take the place of
// emscripten's GLUT's own (which idles on a 4 ms timer and draws a frame
// late), so that idle passes and frames share the browser's animation
// frames. It reads the keys and the drag itself, and hands them to the
// keyboard, mouse and motion handlers that the program registered with
// GLUT, as GLUT does on the desktop (emscripten's GLUT reads keys from the
// layout-dependent keyCode and hands the motion handler the position from
// before the move). It also runs the controls under the globe (one button
// per key, each handing the keyboard handler that key's code), holds
// the page while the browser has taken the canvas's WebGL context away,
// until it gives it back, and stops it, saying so, when the viewer fails.

mergeInto(LibraryManager.library, {
  $TerrePage__deps: ['$GLUT', '$Browser', 'terre_glContextRestored', 'terre_glBufferBytes', '$TerreScreen',
                     '$TerreAddress'],
  // What platform/web/page.js hands over when the viewer fails unforeseen.
  $TerrePage__postset: "Module['terreStop'] = function(error) { TerrePage.stop(error, false); };",
  $TerrePage: {
    frames: 0,
    ended: false,
    stopped: false,  // the viewer failed, and the page has stopped it (see stop)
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
      ['frames', 'ended', 'lost', 'restored', 'ready', 'stopped'].forEach(function(name) {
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
    // emscripten reports by throwing ExitStatus. Anything else that it
    // throws (an abort, a trap, an error of a call that it makes) stops the
    // viewer; once stopped, nothing of it runs again.
    call: function(handler) {
      if (TerrePage.stopped) return;
      try {
        handler();
      } catch (e) {
        if (!(e instanceof ExitStatus)) {
          TerrePage.stop(e, true);
          return;
        }
        TerrePage.end();
      }
    },

    // --- The input, handed to the handlers registered with GLUT ---
    //
    // The functions that app/main.cpp gave glutKeyboardFunc, glutMouseFunc
    // and glutMotionFunc, which emscripten's GLUT keeps, called with GLUT's
    // arguments: the key's character, and positions in the canvas's device
    // pixels, y down. The keyboard handler reads no position: it is given
    // none.
    key: function(code) {
      if (GLUT.keyboardFunc)
        TerrePage.call(function() { {{{ makeDynCall('viii', 'GLUT.keyboardFunc') }}}(code, 0, 0); });
    },

    // The left button (GLUT_LEFT_BUTTON, 0) goes down (GLUT_DOWN, 0) or up
    // (GLUT_UP, 1) at p.
    button: function(down, p) {
      if (GLUT.mouseFunc)
        TerrePage.call(function() { {{{ makeDynCall('viiii', 'GLUT.mouseFunc') }}}(0, down ? 0 : 1, p[0], p[1]); });
    },

    // The pointer has moved to p during a drag.
    motion: function(p) {
      if (GLUT.motionFunc)
        TerrePage.call(function() { {{{ makeDynCall('vii', 'GLUT.motionFunc') }}}(p[0], p[1]); });
    },

    // The program has ended (Escape): no further idle pass, no further
    // frame, no further input, and the page says so.
    end: function() {
      TerrePage.ended = true;
      GLUT.idleFunc = 0;
      GLUT.displayFunc = 0;
      TerrePage.stopInput();
      TerreScreen.end();
      TerrePage.say('ended', 'The viewer has ended (End or Escape). Reload the page to start it again.');
    },

    // The page's sentence, through its one owner of #status (index.html).
    say: function(kind, sentence) {
      if (window.terreStatus) window.terreStatus.say(kind, sentence);
    },
    // --- end of the input ---

    onKeyDown: function(event) {
      var code = TerrePage.keyCode(event);
      if (code === null) return;
      event.preventDefault();
      // In full screen, or just out of it, Escape is the browser's way out,
      // not the end.
      if (code === 27 && window.terreLayout.escapeLeavesFullscreen()) return;
      TerrePage.key(code);
      TerrePage.showState();
      TerreAddress.changed();
    },

    // A control's click: a tap, a mouse click, or Enter or Space on the
    // focused button (the browser turns those into one click; the canvas,
    // which the button is not inside, never sees the key).
    onControl: function(event) {
      var code = parseInt(event.currentTarget.getAttribute('data-key'), 10);
      if (!(code > 0)) return;
      TerrePage.key(code);
      TerrePage.showState();
      TerreAddress.changed();
    },

    // The buttons that carry a key's code, under the globe.
    controls: function() {
      return Array.prototype.slice.call(document.querySelectorAll('#controls button[data-key]'));
    },

    // The switches' aria-pressed and the detail's number, as the viewer's
    // state is now: read from the program after every command, never kept
    // here.
    showState: function() {
      if (TerrePage.ended || TerrePage.lost || TerrePage.stopped) return;
      var pressed = {
        'control-texture': _terrePageTextureOn(),
        'control-mesh': _terrePageMeshDrawn(),
        'control-spin': _terrePageSpinning(),
        'control-outlines': _terrePageOutlined(),
      };
      Object.keys(pressed).forEach(function(id) {
        var button = document.getElementById(id);
        if (button) button.setAttribute('aria-pressed', pressed[id] ? 'true' : 'false');
      });
      var detail = document.getElementById('detail');
      if (detail) detail.textContent = String(_terrePageDetail());
    },

    // The page's input: the keys and the drag on the globe, the controls.
    startInput: function() {
      var canvas = Module['canvas'];
      TerrePage.listen(canvas, 'keydown', TerrePage.onKeyDown, false);
      TerrePage.listen(canvas, 'pointerdown', TerrePage.onPointerDown, false);
      TerrePage.listen(canvas, 'pointermove', TerrePage.onPointerMove, false);
      TerrePage.listen(canvas, 'pointerup', TerrePage.onPointerUp, false);
      TerrePage.listen(canvas, 'pointercancel', TerrePage.onPointerUp, false);
      // The capture can end without either (the element hidden, a browser's
      // own gesture): the drag ends with it.
      TerrePage.listen(canvas, 'lostpointercapture', TerrePage.onLostCapture, false);
      TerrePage.listen(canvas, 'contextmenu', function(event) { event.preventDefault(); }, false);
      TerrePage.controls().forEach(function(button) {
        TerrePage.listen(button, 'click', TerrePage.onControl, false);
        button.disabled = false;
      });
      TerreAddress.enable(true);
    },

    // Input and controls off: for good after Escape or a stop, until the
    // picture comes back after a loss. Full screen stays usable, so that a
    // touch user can always leave it. A drag under way ends where the
    // pointer was last, so that the viewer is not left holding its button
    // down.
    stopInput: function() {
      TerrePage.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
      TerrePage.listeners = [];
      if (TerrePage.dragging !== null && TerrePage.dragAt && !TerrePage.ended) {
        var p = TerrePage.dragAt;
        TerrePage.button(false, p);
      }
      TerrePage.dragging = null;
      TerrePage.controls().forEach(function(button) { button.disabled = true; });
      TerreAddress.enable(false);
    },

    // The browser's webglcontextlost: the page asks for the context back
    // (without this the browser keeps it lost for good), unless the viewer
    // has ended.
    onContextLost: function(event) {
      if (TerrePage.ended || TerrePage.stopped) return;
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
      if (TerrePage.lost || TerrePage.ended || TerrePage.stopped) return;
      TerrePage.lost = true;
      var focused = document.activeElement;
      var hadFocus = focused === Module['canvas'] || TerrePage.controls().indexOf(focused) >= 0;
      TerrePage.stopInput();
      TerrePage.say('lost', 'The picture was lost: the browser took the globe\'s WebGL context away, as it may ' +
          'when it needs the memory. It is being restored, with the viewer as it was, once the browser gives the ' +
          'context back; if it does not, Reload the page to start the viewer again.');
      TerrePage.offerReload(hadFocus);
    },

    // The Reload button shown under the page's sentence, taking the focus
    // where the globe or a control had it.
    offerReload: function(takeFocus) {
      var reload = document.getElementById('reload');
      if (!reload) return;
      reload.hidden = false;
      reload.disabled = false;
      // The column beside the globe makes room for it.
      if (window.terreLayout) window.terreLayout.follow(true);
      if (!TerrePage.reloadListened) {
        reload.addEventListener('click', function() { window.location.reload(); });
        TerrePage.reloadListened = true;
      }
      if (takeFocus) reload.focus();
    },

    // The browser's webglcontextrestored: the context is back, empty. The
    // page's GL makes its shaders, buffers and texture on it again from what
    // it kept, the next frame tells WebGL the GL's state anew, and the page
    // carries on: its input and controls, its status cleared, a frame.
    restore: function() {
      if (!TerrePage.lost || TerrePage.ended || TerrePage.stopped || TerrePage.contextLost()) return;
      // The page's GL makes all it needs again, its extensions among it.
      _terre_glContextRestored();
      TerrePage.lost = false;
      TerrePage.restored++;
      TerrePage.nextIdle = null;
      var reload = document.getElementById('reload');
      var hadFocus = reload && document.activeElement === reload;
      if (reload) reload.hidden = true;
      if (window.terreStatus) window.terreStatus.clear('lost');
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

    // The viewer has failed in a way that the page did not foresee: `error`
    // thrown by one of its handlers (inProgram), or handed over by
    // platform/web/page.js (an abort, an error of the page's own scripts or
    // of the program's start). The page says where the status goes what
    // happened and that the viewer has stopped, with the reload button at
    // hand; takes no more input, its controls disabled; asks for no more
    // frames; and prints the sentence with the cause on the console.
    // Nothing of the program runs again, as its state may be anything now.
    stop: function(error, inProgram) {
      if (TerrePage.stopped || TerrePage.ended) return;
      TerrePage.stopped = true;
      var focused = document.activeElement;
      var hadFocus = focused === Module['canvas'] || TerrePage.controls().indexOf(focused) >= 0;
      TerrePage.stopInput();
      var sentence = 'The viewer has stopped: ' + TerrePage.failure(error, inProgram) + '. The globe will not ' +
        'move or change any more; reload the page to start the viewer again.';
      var cause = String(error);
      var stack = error && typeof error.stack === 'string' ? error.stack : '';
      console.error(sentence + '\n' + (stack.indexOf(cause) === 0 ? stack : cause + (stack ? '\n' + stack : '')));
      TerrePage.say('stopped', sentence);
      TerrePage.offerReload(hadFocus);
    },

    // What went wrong, in words, for stop's sentence.
    failure: function(error, inProgram) {
      var words = error instanceof Error ? error.message || error.name : String(error);
      if (error instanceof Error && error.name === 'Abort')
        return 'the program aborted (' + words + '), as it does when the browser cannot give it the memory ' +
          'that it asks for, or when it meets a state that it cannot go on from';
      if (error instanceof RangeError && /memory|alloc/i.test(words))
        return 'the browser could not give it the memory that it asked for (' + words + ')';
      if (typeof error === 'number')
        return 'the program threw a C++ exception that nothing caught';
      if (inProgram || (typeof WebAssembly === 'object' && error instanceof WebAssembly.RuntimeError))
        return 'the program failed (' + String(error) + ')';
      return 'the page\'s script failed (' + String(error) + ')';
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
      TerrePage.button(true, p);
    },

    onPointerMove: function(event) {
      if (event.pointerId !== TerrePage.dragging) return;
      // No button held any more, though no pointerup came: the drag ended
      // where the pointer was last seen held.
      if (event.buttons === 0) {
        TerrePage.dragging = null;
        TerrePage.button(false, TerrePage.dragAt);
        return;
      }
      event.preventDefault();
      var p = TerrePage.canvasPoint(event);
      TerrePage.dragAt = p;
      TerrePage.motion(p);
      TerreAddress.changed();
    },

    onPointerUp: function(event) {
      if (event.pointerId !== TerrePage.dragging) return;
      TerrePage.dragging = null;
      var p = TerrePage.canvasPoint(event);
      TerrePage.button(false, p);
      TerreAddress.changed();
    },

    // The capture gone with the drag under way: the button goes up where the
    // pointer was last seen (a lostpointercapture after a pointerup finds no
    // drag).
    onLostCapture: function(event) {
      if (event.pointerId !== TerrePage.dragging) return;
      TerrePage.dragging = null;
      TerrePage.button(false, TerrePage.dragAt);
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
      if (TerrePage.stopped) return;
      // The context can go between two frames, before the browser's event
      // that says so: nothing is drawn into a lost context, and the frames
      // asked for meanwhile wait for it to come back.
      if (!TerrePage.lost && TerrePage.contextLost()) TerrePage.lose();
      if (TerrePage.lost) return;
      TerreScreen.follow();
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
      if (TerrePage.frameRequested || TerrePage.stopped) return;
      TerrePage.frameRequested = true;
      window.requestAnimationFrame(TerrePage.onFrame);
    },
  },

  // --- The globe's size on the screen, and full screen ---
  //
  // The page lays itself out (index.html's terreLayout, before its first
  // paint and whenever the viewport changes): the canvas is the largest
  // square that fits the viewport beside or under the controls (square: the
  // viewer's box is 10 units across and follows the aspect vertically, so a
  // wider canvas would cut the poles off). Once the program runs, its
  // backing store is that size in device pixels, so the picture is drawn at
  // the screen's own sharpness, and the viewer is told as GLUT tells it: its
  // reshape handler, with the drawing buffer's size in device pixels (which
  // WebGL may make smaller than asked), then a frame.
  $TerreScreen__deps: ['$GLUT', 'glutPostRedisplay'],
  $TerreScreen__postset: 'TerreScreen.prepare();',
  $TerreScreen: {
    started: false,
    reshapes: 0,    // how many times the viewer has been told a new size

    prepare: function() {
      if (typeof window === 'undefined' || !window.terreLayout) return;
      window.terreLayout.onLayOut = TerreScreen.reshape;
    },

    // The program runs: the backing store at the globe's size from now on.
    start: function() {
      TerreScreen.started = true;
      if (!window.terreLayout) return;
      window.terreLayout.largest = TerreScreen.largest();
      window.terreLayout.follow(true);
    },

    // The viewer has ended: out of full screen, where the page says so.
    end: function() {
      if (window.terreLayout) window.terreLayout.leaveFullscreen();
    },

    // Lays the page out again if the viewport has changed since last time.
    follow: function() {
      if (window.terreLayout) window.terreLayout.follow();
    },

    // The largest backing store the canvas's WebGL can draw into, in
    // device pixels on a side: beyond it WebGL would draw a smaller picture
    // and stretch it.
    largest: function() {
      var context = Module['terreContext'];
      if (!context || (context.isContextLost && context.isContextLost())) return Infinity;
      var viewport = context.getParameter(context.MAX_VIEWPORT_DIMS);
      var largest = context.getParameter(context.MAX_RENDERBUFFER_SIZE) || Infinity;
      if (viewport && viewport.length === 2) largest = Math.min(largest, viewport[0], viewport[1]);
      return largest > 0 ? largest : Infinity;
    },

    // The globe laid out `pixels` device pixels on a side: the backing
    // store that size and the viewer told, once the program runs.
    reshape: function(pixels) {
      var canvas = Module['canvas'];
      if (!TerreScreen.started || TerrePage.ended || TerrePage.stopped) return;
      if (canvas.width === pixels && canvas.height === pixels) return;
      canvas.width = pixels;
      canvas.height = pixels;
      TerreScreen.reshapes++;
      TerreScreen.tellViewer();
    },

    // The viewer's reshape handler told the size of the canvas's drawing
    // buffer as WebGL made it, then a frame.
    tellViewer: function() {
      var canvas = Module['canvas'];
      var context = Module['terreContext'];
      var width = context && context.drawingBufferWidth > 0 ? context.drawingBufferWidth : canvas.width;
      var height = context && context.drawingBufferHeight > 0 ? context.drawingBufferHeight : canvas.height;
      // Through TerrePage.call, as every handler: one that fails stops the
      // page, and a stopped page runs nothing of the program again.
      if (GLUT.reshapeFunc)
        TerrePage.call(function() { {{{ makeDynCall('vii', 'GLUT.reshapeFunc') }}}(width, height); });
      _glutPostRedisplay();
    },
  },

  // GLUT's main loop starts by asking for the canvas's size: the page sizes
  // the canvas itself (TerreScreen), and the viewer is told the drawing
  // buffer's size, which WebGL may make smaller than the canvas.
  glutReshapeWindow__deps: ['$TerreScreen'],
  glutReshapeWindow: function(width, height) {
    TerreScreen.tellViewer();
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

  terre_page_take_input__deps: ['$TerrePage', '$GLUT', '$TerreAddress'],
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
    // Stopped while it arrived (an error of the page's own, an abort), or
    // said unable to load: it stays so, and says so; nothing of it runs.
    if (TerrePage.stopped || (window.terreStatus && window.terreStatus.has('cannot-load'))) {
      TerrePage.stopped = true;
      TerrePage.publish();
      if (Module['terreStarted']) Module['terreStarted']();
      return;
    }
    TerrePage.startInput();
    TerreScreen.start();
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
      TerrePage.key(97);
    // The view that the page's address names (view_address.js).
    TerreAddress.apply();
    TerrePage.showState();
    canvas.focus();
  },

});
