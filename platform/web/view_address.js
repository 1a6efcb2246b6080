// The view in the page's address (the browser only), as an emscripten JS
// library beside web_page.js: the fragment after '#' names the view that
// the page opens in, the page keeps it up to date as the view changes, and
// the Share control hands it on.
//
//   #sphere=mesh&texture=off&outlines=on&detail=16&spin=off&angle=90&yaw=-50&pitch=0
//
// Every name is optional; docs/web.md lists them with their values. A
// fragment is input from whoever sent the link: it is read by one small
// parser (read), and what it asks for is applied through the handlers that
// the program registered with GLUT, as a user's keys, drag and idle passes
// would be (apply), so the viewer's state is what that input gives. A name
// that the page does not know, or a value that it cannot take, gets one
// sentence on the page and is left out; the rest is applied. Nothing in it
// is run or evaluated, and what it can ask for is bounded: at most the most detail's
// key presses, one turn of idle passes and one drag.

mergeInto(LibraryManager.library, {
  $TerreAddress__deps: ['$GLUT'],
  $TerreAddress: {
    // The longest fragment read, and the most sentences said about one:
    // well beyond any view the page writes.
    LONGEST: 512,
    MOST_SENTENCES: 4,
    // The least time between two writes of the address: browsers refuse
    // history.replaceState called too often (Safari 100 times in 30 s).
    WRITE_EVERY_MS: 400,
    written: null,    // the fragment last written, or the one the page opened with
    writeTimer: null,
    lastWrite: 0,
    started: false,

    // The settings, in the order that the page writes them. Each has a
    // kind: a switch of two words, or a whole or stepped number with its
    // range; `read` gives the value the viewer has now.
    names: ['sphere', 'texture', 'outlines', 'detail', 'spin', 'angle', 'yaw', 'pitch'],
    settings: {
      sphere: { words: ['library', 'mesh'] },
      texture: { words: ['off', 'on'] },
      outlines: { words: ['off', 'on'] },
      spin: { words: ['off', 'on'] },
      // At most the slices and stacks that the page is proven to draw (the
      // browser cases climb to 1000).
      detail: { least: 1, most: 1000, whole: true },
      angle: { least: 0, most: 360, below: true },  // in steps of the spin's idle pass
      yaw: { least: -360, most: 360, whole: true },
      pitch: { least: -360, most: 360, whole: true },
    },

    // The viewer's view now, in the settings' own values.
    view: function() {
      return {
        sphere: _terrePageMeshDrawn(),
        texture: _terrePageTextureOn(),
        outlines: _terrePageOutlined(),
        detail: _terrePageDetail(),
        spin: _terrePageSpinning(),
        angle: _terrePageSpinAngle(),
        pitch: _terrePageTurnX(),
        yaw: _terrePageTurnY(),
      };
    },

    // The character that a command's key hands the keyboard handler, as
    // its button carries it (the buttons are made from the table of the
    // viewer's commands).
    code: function(command) {
      var button = document.getElementById('control-' + command);
      return parseInt(button ? button.getAttribute('data-key') : '', 10);
    },

    // An angle of the drag, as the page writes it: in (-180, 180].
    turn: function(degrees) {
      var d = degrees % 360;
      if (d > 180) d -= 360;
      if (d <= -180) d += 360;
      return d === 0 ? 0 : d;  // no "-0"
    },

    // The fragment for a view: every setting, so that a link means the
    // same whatever the page's defaults; with the spin on, no angle, which
    // changes with every idle pass.
    fragment: function(view) {
      var parts = [];
      TerreAddress.names.forEach(function(name) {
        var setting = TerreAddress.settings[name];
        var value = view[name];
        if (name === 'angle' && view.spin) return;
        if (setting.words) value = setting.words[value ? 1 : 0];
        else if (name === 'yaw' || name === 'pitch') value = TerreAddress.turn(value);
        parts.push(name + '=' + value);
      });
      return parts.join('&');
    },

    // Shown where a value is quoted: short, and only as text.
    quote: function(text) {
      text = String(text);
      return '"' + (text.length > 24 ? text.slice(0, 24) + '…' : text) + '"';
    },

    // The parser: the fragment (without '#') into { values, sentences },
    // each value checked against its setting; each part that cannot be
    // taken gets one sentence and is left out.
    read: function(fragment, spinStep) {
      var values = {}, sentences = [];
      if (fragment.length > TerreAddress.LONGEST) {
        sentences.push('The link\'s view is ' + fragment.length + ' characters long, more than the ' +
                       TerreAddress.LONGEST + ' that the page reads: it is left out.');
        return { values: values, sentences: sentences };
      }
      fragment.split('&').forEach(function(part) {
        if (part === '') return;
        var equals = part.indexOf('=');
        var name = equals < 0 ? part : part.slice(0, equals);
        var text = equals < 0 ? '' : part.slice(equals + 1);
        try { name = decodeURIComponent(name); } catch (e) {}
        try { text = decodeURIComponent(text); } catch (e) {}
        var setting = Object.prototype.hasOwnProperty.call(TerreAddress.settings, name) ?
          TerreAddress.settings[name] : null;
        if (!setting) {
          sentences.push('The link names ' + TerreAddress.quote(name) + ', which is not a setting of the ' +
                         'page: left out.');
          return;
        }
        if (Object.prototype.hasOwnProperty.call(values, name)) {
          sentences.push('The link gives ' + name + ' more than once: the first is taken.');
          return;
        }
        var problem = TerreAddress.check(name, setting, text, spinStep);
        if (typeof problem === 'string') sentences.push(problem);
        else values[name] = problem.value;
      });
      return { values: values, sentences: sentences };
    },

    // { value } for a value that `setting` takes, or the sentence that says
    // why not.
    check: function(name, setting, text, spinStep) {
      var start = 'The link\'s ' + name + ' ' + TerreAddress.quote(text);
      if (setting.words) {
        var index = setting.words.indexOf(text);
        if (index < 0) return start + ' is neither ' + setting.words[0] + ' nor ' + setting.words[1] + ': left out.';
        return { value: index };
      }
      var most = setting.most;
      if (!/^[-+]?(\d+(\.\d*)?|\.\d+)$/.test(text)) return start + ' is not a number: left out.';
      var number = Number(text);
      if (setting.whole && number !== Math.floor(number)) return start + ' is not a whole number: left out.';
      if (number < setting.least || number > most || (setting.below && number >= most)) {
        var beyond = name === 'detail' && number > most ?
          ' is more than ' + most + ', the most that the page is proven to draw' :
          ' is outside ' + setting.least + ' to ' + most + (setting.below ? ' (not ' + most + ' itself)' : '');
        return start + beyond + ': left out.';
      }
      if (name === 'angle' && Math.abs(number / spinStep - Math.round(number / spinStep)) > 1e-9)
        return start + ' is not a multiple of ' + spinStep + ' degrees, the spin\'s step: left out.';
      return { value: number };
    },

    // Says a sentence where the page says what happens, as a note: below
    // every sentence of the viewer's own state (index.html's terreStatus).
    say: function(sentence) {
      if (window.terreStatus) window.terreStatus.say('note', sentence);
    },

    // The program's handlers, through the page's guard (TerrePage.call).
    idlePass: function() {
      if (GLUT.idleFunc) TerrePage.call(function() { {{{ makeDynCall('v', 'GLUT.idleFunc') }}}(); });
    },

    // At the start, before the first frame: the view that the address
    // names, applied as input. Called once the page's own input has
    // started (and a reduced motion has stopped the spin).
    apply: function() {
      TerreAddress.started = true;
      var share = document.getElementById('control-share');
      if (share) share.addEventListener('click', TerreAddress.share, false);
      // An address edited by hand, or a link followed into this page: the
      // page opens anew in that view (a user's view of the moment is
      // written with replaceState, which does not come here).
      window.addEventListener('hashchange', function() {
        if (location.hash.slice(1) !== TerreAddress.written) location.reload();
      }, false);
      var fragment = location.hash.slice(1);
      TerreAddress.written = fragment;
      if (fragment === '') return;
      var step = _terrePageSpinStep();
      var read = TerreAddress.read(fragment, step);
      var wanted = read.values, sentences = read.sentences;
      var now = TerreAddress.view();
      var key = TerrePage.key;
      // The spin's angle: as many idle passes of the spin's step as reach
      // it, with the idle handler registered for them ('a' starts it where
      // the spin is off).
      if ('angle' in wanted && !TerrePage.stopped) {
        var passes = Math.round(((wanted.angle - now.angle) % 360 + 360) % 360 / step);
        var registered = !!GLUT.idleFunc;
        if (!registered && passes > 0) key(TerreAddress.code('spin'));
        for (var i = 0; i < passes && GLUT.idleFunc && !TerrePage.stopped; i++) TerreAddress.idlePass();
        if (!registered && passes > 0) key(TerreAddress.code('spin'));
      }
      // The switches, each one key press where it differs.
      [['sphere', 'mesh'], ['texture', 'texture'], ['outlines', 'outlines']].forEach(function(pair) {
        if (pair[0] in wanted && wanted[pair[0]] !== now[pair[0]]) key(TerreAddress.code(pair[1]));
      });
      if ('detail' in wanted) {
        var detail = now.detail;
        for (; detail < wanted.detail && !TerrePage.stopped; detail++) key(TerreAddress.code('more'));
        for (; detail > wanted.detail && !TerrePage.stopped; detail--) key(TerreAddress.code('fewer'));
      }
      // The drag: one left-button drag from the canvas's corner, as many
      // device pixels as turn the scene by the degrees asked at the page's
      // scale (a drag turns whole degrees, rounded down from the pixels).
      if (('yaw' in wanted || 'pitch' in wanted) && !TerrePage.stopped) {
        var scale = _terrePageDragScale();
        var pixels = function(name) {
          return name in wanted ? Math.ceil((wanted[name] - now[name]) * scale - 1e-9) : 0;
        };
        var dx = pixels('yaw'), dy = pixels('pitch');
        if (dx !== 0 || dy !== 0) {
          TerrePage.button(true, [0, 0]);
          TerrePage.motion([dx, dy]);
          TerrePage.button(false, [dx, dy]);
        }
      }
      if ('spin' in wanted && wanted.spin !== now.spin) {
        var calm = wanted.spin && window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
        if (calm)
          sentences.push('The link starts the spin, but this browser is set to reduce motion: Spin starts it.');
        else
          key(TerreAddress.code('spin'));
      }
      if (TerrePage.stopped) return;
      if (sentences.length > TerreAddress.MOST_SENTENCES) {
        var more = sentences.length - TerreAddress.MOST_SENTENCES + 1;
        sentences = sentences.slice(0, TerreAddress.MOST_SENTENCES - 1);
        sentences.push('And ' + more + ' more parts of the link are left out.');
      }
      if (sentences.length) TerreAddress.say(sentences.join(' '));
      // The address now says what was applied, and only that.
      if (sentences.length) TerreAddress.write();
    },

    // Share goes with the other controls: off while the page takes no
    // input (before the start, a lost picture, after the end). A viewer
    // that has stopped on a failure leaves its address without a view: its
    // state may be anything now, and the Reload that the page offers must
    // start it afresh, not in a view that may fail again; nor is such a view
    // passed on by copying the address.
    enable: function(on) {
      var share = document.getElementById('control-share');
      if (share) share.disabled = !on;
      if (!on && TerrePage.stopped) {
        if (TerreAddress.writeTimer !== null) clearTimeout(TerreAddress.writeTimer);
        TerreAddress.writeTimer = null;
        TerreAddress.written = '';
        try { history.replaceState(history.state, '', location.href.split('#')[0]); } catch (e) {}
      }
    },

    // The view has changed (a command, a drag): the address follows,
    // without a history entry, at most once every WRITE_EVERY_MS.
    changed: function() {
      if (!TerreAddress.started || TerreAddress.writeTimer !== null) return;
      var wait = TerreAddress.lastWrite + TerreAddress.WRITE_EVERY_MS - Date.now();
      if (wait <= 0) {
        TerreAddress.write();
        return;
      }
      TerreAddress.writeTimer = setTimeout(function() {
        TerreAddress.writeTimer = null;
        TerreAddress.write();
      }, wait);
    },

    // The address written for the view now. Once the viewer has ended or
    // stopped, its state is not read again: the address keeps the last view.
    write: function() {
      if (TerreAddress.writeTimer !== null) {
        clearTimeout(TerreAddress.writeTimer);
        TerreAddress.writeTimer = null;
      }
      if (TerrePage.ended || TerrePage.stopped) return;
      var fragment = TerreAddress.fragment(TerreAddress.view());
      TerreAddress.lastWrite = Date.now();
      if (fragment === TerreAddress.written) return;
      TerreAddress.written = fragment;
      try {
        history.replaceState(history.state, '', '#' + fragment);
      } catch (e) {
        // Refused (too many, or a page that may not change its address):
        // the next change tries again.
        TerreAddress.written = null;
      }
    },

    // The link to the view now: the page's address with its fragment.
    link: function() {
      var base = location.href.split('#')[0];
      if (TerrePage.ended || TerrePage.stopped) return location.href;
      return base + '#' + TerreAddress.fragment(TerreAddress.view());
    },

    // Share: the system's share sheet where the browser has one, the
    // clipboard elsewhere, saying which.
    share: function() {
      TerreAddress.write();
      var url = TerreAddress.link();
      if (navigator.share) {
        navigator.share({ title: document.title, url: url }).then(function() {
          TerreAddress.say('The link to this view was shared.');
        }, function(error) {
          // Closed by the user: nothing to say. Refused: the clipboard.
          if (!error || error.name !== 'AbortError') TerreAddress.copy(url);
        });
        return;
      }
      TerreAddress.copy(url);
    },

    copy: function(url) {
      var copied = function() { TerreAddress.say('Link copied: the address of this view is on the clipboard.'); };
      var shown = function() { TerreAddress.say('The link to this view, to copy: ' + url); };
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(url).then(copied, function() {
          if (TerreAddress.copyBySelection(url)) copied(); else shown();
        });
        return;
      }
      if (TerreAddress.copyBySelection(url)) copied(); else shown();
    },

    // The clipboard of browsers without its API (or that refuse it): the
    // link selected in a field of its own and copied, the field removed.
    copyBySelection: function(url) {
      var field = document.createElement('textarea');
      field.value = url;
      field.setAttribute('readonly', '');
      field.style.position = 'fixed';
      field.style.opacity = '0';
      document.body.appendChild(field);
      field.select();
      var done = false;
      try { done = document.execCommand('copy'); } catch (e) {}
      document.body.removeChild(field);
      return done;
    },
  },
});
