// The browser side of the web backend: HTML elements that mirror the controls, the idle loop between the
// browser's tasks, the repaint of the drawing area and the error dialog. Linked with --js-library; the C++
// side (web_peers.cpp, web_backend.cpp) calls the vclweb_* functions and gets input back through its exports.

mergeInto(LibraryManager.library, {
  $VclWeb: {
    dpr: 1,
    form: null,
    controls: [],
    // Idle loop: one tick per message on a channel of our own, so that ticks follow one another as fast as the
    // browser hands back control, with its input and repaints in between, and no timer to cap them.
    channel: null,
    scheduled: false,
    yielded: false,
    held: false,
    ticks: 0,
    // Drawing areas whose picture changed since the last repaint, by id. (The library's objects are written out
    // as literals, so plain arrays rather than sets.)
    dirty: [],
    ratioQuery: null,
    framePending: false,
    invalidations: 0,
    // Error messages waiting for the dialog, which shows one at a time.
    errors: [],
    dialog: null,

    px: function (devicePixels) {
      // Layout values are device pixels; CSS pixels are device pixels over the ratio, not rounded. The browser
      // rounds them to sixty-fourths of a CSS pixel, so at a ratio such as 109/96 an edge may fall a hair beside
      // its device pixel: a control's look bears that; the drawing area is placed otherwise (applyPlace).
      return devicePixels / VclWeb.dpr + 'px';
    },

    colour: function (c) {
      // TColor is 0x00BBGGRR.
      return 'rgb(' + (c & 0xff) + ',' + ((c >>> 8) & 0xff) + ',' + ((c >>> 16) & 0xff) + ')';
    },

    // Places an element on the layout's device pixels; kept, so that a new ratio places it again.
    place: function (el, left, top, width, height) {
      el.vclPlace = [left, top, width, height];
      VclWeb.applyPlace(el);
    },

    applyPlace: function (el) {
      const [left, top, width, height] = el.vclPlace;
      if (el.tagName === 'CANVAS') {
        // The drawing area covers whole device pixels at any ratio. The browser lays lengths out on sixty-fourths
        // of a CSS pixel, so at a ratio such as 109/96 an edge given in CSS pixels falls between two device pixels
        // and the picture's border is blended with what lies around it. A transform is not rounded so: the canvas
        // is laid out at its size in device pixels and scaled down by the ratio onto its place.
        const s = 1 / VclWeb.dpr;
        el.style.left = el.style.top = '0px';
        el.style.width = width + 'px';
        el.style.height = height + 'px';
        el.style.transformOrigin = '0 0';
        el.style.transform = 'matrix(' + s + ', 0, 0, ' + s + ', ' + left * s + ', ' + top * s + ')';
        return;
      }
      el.style.left = VclWeb.px(left);
      el.style.top = VclWeb.px(top);
      el.style.width = VclWeb.px(width);
      el.style.height = VclWeb.px(height);
    },

    font: function (el, name, height, colour) {
      // Where the named face is missing (Tahoma on most Linux machines) the browser takes the closest sans-serif.
      el.style.fontFamily = (name ? '"' + name + '", ' : '') + 'sans-serif';
      el.vclFontHeight = height;
      if (height > 0) el.style.fontSize = VclWeb.px(height);
      el.style.color = VclWeb.colour(colour);
    },

    // The ratio changed (the page zoomed, the window moved to another screen): every element again on the layout's
    // device pixels, at the new ratio, its caption fitted anew.
    relayout: function () {
      VclWeb.dpr = window.devicePixelRatio || 1;
      for (const el of [VclWeb.form].concat(VclWeb.controls)) {
        if (!el || !el.vclPlace) continue;
        VclWeb.applyPlace(el);
        if (el.vclFontHeight > 0) el.style.fontSize = VclWeb.px(el.vclFontHeight);
        if (el.vclText) VclWeb.fitCaption(el);
      }
      VclWeb.watchRatio();
    },

    // A media query tells of a new ratio while nothing is drawn; a repaint checks it too, as not every browser
    // (nor its emulation of a screen) raises the query's change.
    watchRatio: function () {
      if (VclWeb.ratioQuery) VclWeb.ratioQuery.removeEventListener('change', VclWeb.relayout);
      VclWeb.ratioQuery = matchMedia('(resolution: ' + VclWeb.dpr + 'dppx)');
      VclWeb.ratioQuery.addEventListener('change', VclWeb.relayout);
    },

    // The layout's widths fit its captions in the designed face. A wider fallback face is narrowed to fit,
    // keeping its height, rather than cut off.
    fit: function (text, available) {
      text.style.transform = '';
      const wide = text.scrollWidth;
      if (available > 0 && wide > available)
        text.style.transform = 'scaleX(' + Math.max(0.5, available / wide) + ')';
    },

    fitCaption: function (el) {
      // What the caption may take: the control less the box of a check box, less the frame of a button.
      const box = el.vclInput && el.vclInput.type === 'checkbox' ? el.vclInput.offsetWidth + 4 : 0;
      const frame = el.tagName === 'BUTTON' ? 8 : 0;
      VclWeb.fit(el.vclText, el.clientWidth - box - frame);
    },

    shift: function (e) {
      // TShiftState: ssShift 1, ssAlt 2, ssCtrl 4, ssLeft 8, ssRight 16, ssMiddle 32.
      return (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0) | (e.buttons & 1 ? 8 : 0) |
        (e.buttons & 2 ? 16 : 0) | (e.buttons & 4 ? 32 : 0);
    },

    // A pointer position in an element, in device pixels, as the window reports it.
    devicePoint: function (el, e) {
      const r = el.getBoundingClientRect();
      return [Math.floor((e.clientX - r.left) * VclWeb.dpr + 0.5), Math.floor((e.clientY - r.top) * VclWeb.dpr + 0.5)];
    },

    // Input reaches the controls between ticks. What its handler drew is on the canvas before the next tick and the
    // next input, not only at the next animation frame; then the loop goes on (it may have stopped with Done).
    input: function (call) {
      const before = VclWeb.invalidations;
      call();
      if (VclWeb.invalidations !== before) VclWeb.paintDirty();
      VclWeb.schedule();
    },

    schedule: function () {
      if (VclWeb.scheduled || VclWeb.held || VclWeb.errorShown() || !VclWeb.channel || document.hidden) return;
      VclWeb.scheduled = true;
      VclWeb.channel.port2.postMessage(0);
    },

    tickOnce: function () {
      VclWeb.ticks++;
      return _vclweb_idle() !== 0;
    },

    onChannel: function () {
      VclWeb.scheduled = false;
      if (VclWeb.held || VclWeb.errorShown() || document.hidden) return;
      // Input that has arrived goes first: yield once and come back after it (once, so that input the browser
      // holds back for its own reasons cannot stop the ticks).
      const pending = navigator.scheduling && navigator.scheduling.isInputPending;
      if (!VclWeb.yielded && pending && navigator.scheduling.isInputPending({includeContinuous: true})) {
        VclWeb.yielded = true;
        VclWeb.schedule();
        return;
      }
      VclWeb.yielded = false;
      // The pace (the player's pause, step and speed) says when the next tick is due: while paused the loop waits
      // for the pace to change, at a rate for the moment the tick is due. As fast as possible it is due at once.
      const wait = _vclweb_until_due();
      if (wait < 0) return;
      if (wait > 0) {
        VclWeb.wakeAfter(wait);
        return;
      }
      const done = VclWeb.tickOnce();
      _vclweb_ran();
      if (!done) VclWeb.schedule();
    },

    wake: null,
    wakeAfter: function (ms) {
      if (VclWeb.wake !== null) clearTimeout(VclWeb.wake);
      VclWeb.wake = setTimeout(function () {
        VclWeb.wake = null;
        VclWeb.schedule();
      }, ms);
    },

    repaint: function () {
      VclWeb.framePending = false;
      if ((window.devicePixelRatio || 1) !== VclWeb.dpr) VclWeb.relayout();
      VclWeb.paintDirty();
    },

    paintDirty: function () {
      const ids = VclWeb.dirty;
      VclWeb.dirty = [];
      for (const id of ids) _vclweb_paint(id);
    },

    errorShown: function () {
      return VclWeb.dialog !== null && VclWeb.dialog.open;
    },

    showNextError: function () {
      if (VclWeb.dialog === null) VclWeb.createDialog();
      if (VclWeb.dialog.open || VclWeb.errors.length === 0) return;
      const e = VclWeb.errors.shift();
      VclWeb.dialog.querySelector('.title').textContent = e.title;
      VclWeb.dialog.querySelector('.message').textContent = e.message;
      VclWeb.dialog.showModal();
    },

    createDialog: function () {
      const d = document.createElement('dialog');
      d.className = 'vcl-error';
      d.setAttribute('aria-labelledby', 'vcl-error-title');
      d.innerHTML = '<div class="title" id="vcl-error-title"></div>' +
        '<div class="body"><span class="icon" aria-hidden="true">\u2716</span><p class="message"></p></div>' +
        '<form method="dialog"><button value="ok" autofocus>OK</button></form>';
      // Closed by its button or by Escape: the next message, if any, then the ticks go on.
      d.addEventListener('close', function () {
        VclWeb.showNextError();
        VclWeb.schedule();
      });
      document.body.appendChild(d);
      VclWeb.dialog = d;
    },
  },

  vclweb_form_create__deps: ['$VclWeb'],
  vclweb_form_create: function (left, top, width, height, fontName, fontHeight, fontColour) {
    VclWeb.dpr = window.devicePixelRatio || 1;
    const form = document.getElementById('ruziveduz-form') || document.body.appendChild(document.createElement('div'));
    form.classList.add('vcl-form');
    VclWeb.place(form, left, top, width, height);
    VclWeb.font(form, UTF8ToString(fontName), fontHeight, fontColour);
    VclWeb.form = form;
    VclWeb.watchRatio();
    // A deliberate act of the user on the page's form (a mouse button or key released, a wheel turned; not a
    // pointer move, nor anything in the error dialog) ends the hold that running out of memory puts on the ticks.
    // Seen on the way down, before the click that a release completes.
    const act = function () {
      _vclweb_user_act();
      VclWeb.schedule();
    };
    // A new run on the page lays its window out in the same element, which keeps its listeners.
    if (form.vclActs) return;
    form.vclActs = true;
    for (const type of ['mouseup', 'keyup', 'wheel']) form.addEventListener(type, act, {capture: true, passive: true});
  },

  vclweb_form_changed__deps: ['$VclWeb'],
  vclweb_form_changed: function (caption, colour) {
    document.title = UTF8ToString(caption);
    VclWeb.form.style.backgroundColor = VclWeb.colour(colour);
  },

  vclweb_form_destroy__deps: ['$VclWeb'],
  vclweb_form_destroy: function () {
    VclWeb.held = true;
    if (VclWeb.form) VclWeb.form.replaceChildren();
  },

  // kind: 0 label, 1 button, 2 check box, 3 scroll bar, 4 image.
  vclweb_control_create__deps: ['$VclWeb'],
  vclweb_control_create: function (id, kind, name, left, top, width, height, fontName, fontHeight, fontColour, tabOrder) {
    let el, text = null, input = null;
    if (kind === 0) {
      el = document.createElement('div');
      text = el.appendChild(document.createElement('span'));
    } else if (kind === 1) {
      el = input = document.createElement('button');
      el.type = 'button';
      text = el.appendChild(document.createElement('span'));
      el.addEventListener('click', function () {
        VclWeb.input(function () { _vclweb_click(id); });
      });
      // A mouse button pressed on the button reports its release wherever it happens, as the button holds the
      // mouse while pressed; the keyboard raises only the click.
      el.addEventListener('mousedown', function (e) {
        if (e.button > 2) return;
        window.addEventListener('mouseup', function released(u) {
          if (u.button !== e.button) return;
          window.removeEventListener('mouseup', released, true);
          const p = VclWeb.devicePoint(el, u);
          const button = u.button === 0 ? 0 : u.button === 2 ? 1 : 2; // mbLeft, mbRight, mbMiddle
          VclWeb.input(function () { _vclweb_mouse_up(id, button, VclWeb.shift(u), p[0], p[1]); });
        }, true);
      });
      el.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    } else if (kind === 2) {
      el = document.createElement('label');
      input = el.appendChild(document.createElement('input'));
      input.type = 'checkbox';
      text = el.appendChild(document.createElement('span'));
      input.addEventListener('change', function () {
        VclWeb.input(function () { _vclweb_check(id, input.checked ? 1 : 0); });
      });
    } else if (kind === 3) {
      // HTML has no scroll bar control: arrows and a slider, with the scroll bar's steps.
      el = document.createElement('div');
      const less = el.appendChild(document.createElement('button'));
      input = el.appendChild(document.createElement('input'));
      const more = el.appendChild(document.createElement('button'));
      less.type = more.type = 'button';
      less.tabIndex = more.tabIndex = -1;
      less.className = 'less';
      more.className = 'more';
      less.setAttribute('aria-hidden', 'true');
      more.setAttribute('aria-hidden', 'true');
      input.type = 'range';
      input.step = 1;
      const moveTo = function (position) {
        VclWeb.input(function () { _vclweb_scroll(id, position); });
      };
      input.addEventListener('input', function () { moveTo(Number(input.value)); });
      less.addEventListener('click', function () { moveTo(Number(input.value) - el.vclSmall); });
      more.addEventListener('click', function () { moveTo(Number(input.value) + el.vclSmall); });
      input.addEventListener('keydown', function (e) {
        const page = {PageUp: -el.vclLarge, PageDown: el.vclLarge}[e.key];
        if (page === undefined) return;
        e.preventDefault();
        moveTo(Number(input.value) + page);
      });
    } else {
      el = document.createElement('canvas');
      el.width = width;
      el.height = height;
      // Pointer moves, from a mouse, a pen or a finger; while pressed the drawing area holds the pointer and
      // goes on reporting it outside its bounds.
      el.addEventListener('pointermove', function (e) {
        const p = VclWeb.devicePoint(el, e);
        VclWeb.input(function () { _vclweb_mouse_move(id, VclWeb.shift(e), p[0], p[1]); });
      });
      el.addEventListener('pointerdown', function (e) { el.setPointerCapture(e.pointerId); });
      el.vclContext = el.getContext('2d', {alpha: false});
    }
    el.id = UTF8ToString(name);
    el.classList.add('vcl-control', ['vcl-label', 'vcl-button', 'vcl-checkbox', 'vcl-scrollbar', 'vcl-image'][kind]);
    VclWeb.place(el, left, top, width, height);
    VclWeb.font(el, UTF8ToString(fontName), fontHeight, fontColour);
    if (input && tabOrder >= 0) input.tabIndex = tabOrder + 1;
    el.vclText = text;
    el.vclInput = input;
    VclWeb.controls[id] = el;
    VclWeb.form.appendChild(el);
  },

  vclweb_control_changed__deps: ['$VclWeb'],
  vclweb_control_changed: function (id, caption, visible) {
    const el = VclWeb.controls[id];
    el.hidden = !visible;
    if (!el.vclText) return;
    el.vclText.textContent = UTF8ToString(caption);
    VclWeb.fitCaption(el);
  },

  // state: 0 unchecked, 1 checked, 2 greyed.
  vclweb_checkbox_state__deps: ['$VclWeb'],
  vclweb_checkbox_state: function (id, state) {
    const input = VclWeb.controls[id].vclInput;
    input.checked = state === 1;
    input.indeterminate = state === 2;
  },

  vclweb_scrollbar_params__deps: ['$VclWeb'],
  vclweb_scrollbar_params: function (id, min, top, position, small, large) {
    const el = VclWeb.controls[id];
    el.vclSmall = small;
    el.vclLarge = large;
    el.vclInput.min = min;
    el.vclInput.max = top;
    el.vclInput.value = position;
  },

  vclweb_image_invalidate__deps: ['$VclWeb'],
  vclweb_image_invalidate: function (id) {
    VclWeb.invalidations++;
    if (!VclWeb.dirty.includes(id)) VclWeb.dirty.push(id);
    if (!VclWeb.framePending) {
      VclWeb.framePending = true;
      requestAnimationFrame(VclWeb.repaint);
    }
  },

  // Puts a picture, width x height pixels of RGBA at pixels, on the canvas one to one.
  vclweb_image_put__deps: ['$VclWeb'],
  vclweb_image_put: function (id, pixels, width, height) {
    const el = VclWeb.controls[id];
#if USE_PTHREADS
    // The canvas takes no picture in shared memory: copied into one of its own, kept for the next repaint.
    if (!el.vclImage || el.vclImage.width !== width || el.vclImage.height !== height)
      el.vclImage = new ImageData(width, height);
    el.vclImage.data.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
    el.vclContext.putImageData(el.vclImage, 0, 0);
#else
    const data = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    el.vclContext.putImageData(new ImageData(data, width, height), 0, 0);
#endif
  },

  vclweb_control_destroy__deps: ['$VclWeb'],
  vclweb_control_destroy: function (id) {
    const el = VclWeb.controls[id];
    if (el) el.remove();
    VclWeb.dirty = VclWeb.dirty.filter(function (d) { return d !== id; });
    delete VclWeb.controls[id];
  },

  vclweb_loop_start__deps: ['$VclWeb'],
  vclweb_loop_start: function () {
    // The page may start a new run (a script to play, a recording from the start): the loop goes on for it.
    VclWeb.held = false;
    if (!VclWeb.channel) {
      VclWeb.channel = new MessageChannel();
      VclWeb.channel.port1.onmessage = VclWeb.onChannel;
      // A page nobody sees takes no turns: the ticks pause while it is hidden and go on when it shows again.
      document.addEventListener('visibilitychange', VclWeb.schedule);
    }
    // The first tab stop has the focus when the window opens.
    const stops = VclWeb.controls.filter(function (el) { return el && el.vclInput && el.vclInput.tabIndex > 0; });
    stops.sort(function (a, b) { return a.vclInput.tabIndex - b.vclInput.tabIndex; });
    if (stops.length) stops[0].vclInput.focus();
    // What tests and measurements use: hold the free-running ticks, run a number of them on request.
    window.ruziveduz = {
      hold: function () { VclWeb.held = true; },
      release: function () { VclWeb.held = false; VclWeb.schedule(); },
      tick: function (n) {
        for (let i = 0; i < n; i++) VclWeb.tickOnce();
      },
      ticks: function () { return VclWeb.ticks; },
      // Milliseconds from the start of the page's navigation until the program ran.
      startedAt: window.ruziveduz ? window.ruziveduz.startedAt : performance.now(),
    };
    document.documentElement.dataset.ready = 'true';
    VclWeb.schedule();
  },

  vclweb_show_error__deps: ['$VclWeb'],
  vclweb_show_error: function (title, message) {
    VclWeb.errors.push({title: UTF8ToString(title), message: UTF8ToString(message)});
    VclWeb.showNextError();
  },
});
