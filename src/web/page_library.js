// The page side of the player bar (page_player.cpp is the program's side): pause, step and speed, the recording
// downloaded or shared as a link, scripts opened from the user's disk or from a link (?script=URL, #play=DATA), the
// panel that shows their output, and the statistics panel's charts (page_statistics.cpp takes the samples). Nothing that comes from a script or a link is ever put into the page as HTML:
// only as text.

mergeInto(LibraryManager.library, {
  $RuziPage__deps: ['$VclWeb', 'malloc', 'free'],
  $RuziPage: {
    // What the page takes from a link or a file: a script larger than this is refused.
    maxScriptBytes: 16 * 1024 * 1024,
    // The longest address Chromium opens (2 MiB); a link over it is refused, as the browser would cut it.
    maxLinkChars: 2 * 1024 * 1024,
    // The panel keeps the end of what was printed.
    maxPanelChars: 256 * 1024,
    maxListed: 1000,
    listed: 0,
    recordingMade: false,
    script: null, // {name, text} of the script last played, for the downloads of its outputs

    el: function (id) { return document.getElementById(id); },

    // A line of the page's own in the panel: what went wrong with a link or a file, or what happened.
    message: function (text) {
      const line = document.createElement('p');
      line.className = 'message';
      line.textContent = text;
      RuziPage.el('player-messages').appendChild(line);
    },

    output: function (text) {
      const pre = RuziPage.el('player-output');
      let all = pre.textContent + text;
      if (all.length > RuziPage.maxPanelChars) all = all.slice(all.length - RuziPage.maxPanelChars);
      pre.textContent = all;
      pre.scrollTop = pre.scrollHeight;
    },

    download: function (blob, name) {
      const url = URL.createObjectURL(blob);
      RuziPage.save(url, name);
      setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
    },

    save: function (url, name) {
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
    },

    // The script's file name as a download's name: its last part, and for a png the frame's number in place of
    // %d or %0Nd, as the batch tool counts them.
    fileName: function (file, frame) {
      let name = String(file).split(/[\\/]/).pop() || 'ruziveduz';
      if (frame >= 0) {
        name = name.replace(/%(0?)(\d*)d/, function (m, zero, width) {
          const digits = String(frame);
          return zero ? digits.padStart(Number(width) || 0, '0') : digits;
        });
      }
      return name;
    },

    // Plays a script's text in a fresh run (the program reads it and says what is wrong, with its line).
    play: function (text, name, pauseAtEnd) {
      const bytes = lengthBytesUTF8(text) + 1;
      const p = _malloc(bytes);
      stringToUTF8(text, p, bytes);
      const n = _malloc(lengthBytesUTF8(name) + 1);
      stringToUTF8(name, n, lengthBytesUTF8(name) + 1);
      RuziPage.script = {name: name, text: text};
      RuziPage.clearOutputs();
      const played = _ruziveduz_page_play(p, bytes - 1, n, pauseAtEnd ? 1 : 0);
      _free(p);
      _free(n);
      RuziPage.refresh();
      return played;
    },

    clearOutputs: function () {
      RuziPage.el('player-files').replaceChildren();
      RuziPage.listed = 0;
    },

    live: function () {
      _ruziveduz_page_live();
      RuziPage.refresh();
    },

    // Reads a stream whole, refusing one over the limit.
    readCapped: async function (stream, what) {
      const reader = stream.getReader();
      const parts = [];
      let total = 0;
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        total += value.length;
        if (total > RuziPage.maxScriptBytes) {
          reader.cancel();
          throw new Error(what + ' is larger than 16 MB: refused');
        }
        parts.push(value);
      }
      const all = new Uint8Array(total);
      let at = 0;
      for (const part of parts) {
        all.set(part, at);
        at += part.length;
      }
      return new TextDecoder().decode(all);
    },

    fromUrl: async function (address, pauseAtEnd) {
      let url;
      try {
        url = new URL(address, location.href);
      } catch (e) {
        RuziPage.message('The script address "' + address + '" is not an address.');
        RuziPage.live();
        return;
      }
      const name = decodeURIComponent(url.pathname.split('/').pop() || url.host) || 'script';
      let text;
      try {
        const response = await fetch(url, {credentials: 'same-origin'});
        if (!response.ok) throw new Error('the server answered ' + response.status + ' ' + response.statusText);
        const length = Number(response.headers.get('Content-Length'));
        if (length > RuziPage.maxScriptBytes) throw new Error('it is larger than 16 MB: refused');
        text = await RuziPage.readCapped(response.body, 'it');
      } catch (e) {
        RuziPage.message('Could not fetch the script ' + url.href + ': ' + e.message);
        RuziPage.live();
        return;
      }
      RuziPage.play(text, name, pauseAtEnd);
    },

    fromLink: async function (data, pauseAtEnd) {
      let text;
      try {
        if (data.length > RuziPage.maxLinkChars) throw new Error('the link is longer than browsers take');
        if (!/^[A-Za-z0-9_-]*$/.test(data)) throw new Error('it holds characters that base64url does not use');
        const b64 = data.replace(/-/g, '+').replace(/_/g, '/') + '==='.slice((data.length + 3) % 4);
        const bytes = Uint8Array.from(atob(b64), function (c) { return c.charCodeAt(0); });
        const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
        text = await RuziPage.readCapped(stream, 'the recording');
      } catch (e) {
        RuziPage.message('The recording in this link could not be decoded: ' + e.message);
        RuziPage.live();
        return;
      }
      RuziPage.play(text, 'link', pauseAtEnd);
    },

    // The recording as a link: deflated with the browser's CompressionStream, then base64url.
    link: async function (text) {
      const stream = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate'));
      const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      const data = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
      return location.origin + location.pathname + '#play=' + data;
    },

    share: async function () {
      const link = await RuziPage.link(UTF8ToString(_ruziveduz_page_recording()));
      if (link.length > RuziPage.maxLinkChars) {
        RuziPage.message('The recording makes a link of ' + link.length + ' characters, more than browsers take (' +
          RuziPage.maxLinkChars + '): download it instead.');
        return;
      }
      RuziPage.el('player-link').value = link;
      RuziPage.el('player-link').hidden = false;
      let copied = false;
      try {
        await navigator.clipboard.writeText(link);
        copied = true;
      } catch (e) {}
      RuziPage.message((copied ? 'Link copied' : 'Link made (copy it from the box)') + ': ' + link.length + ' characters.');
    },

    refresh: function () {
      const paused = _ruziveduz_page_paused() !== 0;
      const recording = _ruziveduz_page_recording_on() !== 0;
      const pause = RuziPage.el('player-pause');
      pause.textContent = paused ? 'Play' : 'Pause';
      pause.setAttribute('aria-label', paused ? 'Play: go on with the ticks' : 'Pause the ticks');
      pause.setAttribute('aria-pressed', paused ? 'true' : 'false');
      RuziPage.el('player-speed').value = String(_ruziveduz_page_rate());
      RuziPage.el('player-record').disabled = recording;
      RuziPage.el('player-stop').disabled = !recording;
      RuziPage.el('player-download').disabled = !RuziPage.recordingMade;
      RuziPage.el('player-share').disabled = !RuziPage.recordingMade;
      RuziPage.el('player-state').textContent = (recording ? 'recording; ' : '') +
        (_ruziveduz_page_playing() ? 'playing ' + (RuziPage.script ? RuziPage.script.name : '') + '; ' : '') +
        (paused ? 'paused' : 'running');
    },

    // The statistics panel: the charts, in reading order, each a column of the batch tool's table.
    charts: [
      {name: 'agents', colour: '#1f77b4'},
      {name: 'polarisation', colour: '#d62728'},
      {name: 'mean speed', colour: '#2ca02c'},
      {name: 'mean nearest-neighbour distance', colour: '#9467bd'},
      {name: 'groups', colour: '#ff7f0e'},
      {name: 'occupied cells', colour: '#17becf'},
    ],
    plots: null, // the charts, once uPlot has come
    chartLibrary: null, // uPlot's script coming: fetched when the panel first shows, never before
    drawTimer: 0,
    drawn: {runs: -1, count: -1, generation: -1, every: -1},
    // How often the charts follow the samples while the panel shows.
    drawMs: 250,

    statisticsStatus: function () {
      const p = _ruziveduz_page_statistics_status() >> 3;
      return {ticks: HEAPF64[p], every: HEAPF64[p + 1], count: HEAPF64[p + 2], generation: HEAPF64[p + 3],
        runs: HEAPF64[p + 5]};
    },

    everyText: function (every) {
      return every === 1 ? 'every tick' : 'every ' + every + ' ticks';
    },

    loadCharts: function () {
      if (!RuziPage.chartLibrary) {
        RuziPage.chartLibrary = new Promise(function (resolve, reject) {
          const style = document.createElement('link');
          style.rel = 'stylesheet';
          style.href = 'uPlot.min.css';
          document.head.appendChild(style);
          const script = document.createElement('script');
          script.src = 'uPlot.iife.min.js';
          script.onload = resolve;
          script.onerror = function () {
            RuziPage.chartLibrary = null; // the next showing tries again
            reject(new Error('uPlot.iife.min.js did not load'));
          };
          document.head.appendChild(script);
        });
      }
      return RuziPage.chartLibrary;
    },

    makeCharts: function () {
      const box = RuziPage.el('statistics-charts');
      RuziPage.plots = RuziPage.charts.map(function (chart) {
        const holder = document.createElement('div');
        holder.className = 'chart';
        box.appendChild(holder);
        const axis = {stroke: '#202020', grid: {stroke: '#e0e0e0', width: 1}, ticks: {stroke: '#c0c0c0', width: 1},
          font: '11px sans-serif', labelFont: '11px sans-serif'};
        return new uPlot({
          width: 310,
          height: 170,
          scales: {x: {time: false}},
          series: [{label: 'tick'}, {label: chart.name, stroke: chart.colour, width: 2, points: {show: false}}],
          axes: [Object.assign({label: 'tick', labelSize: 16, size: 30}, axis), Object.assign({size: 46}, axis)],
          // The legend names the curve; the cursor shows no values (the table has them).
          legend: {live: false},
          cursor: {show: false, drag: {x: false, y: false}},
        }, [[], []], holder);
      });
    },

    // The charts follow the samples; nothing is redrawn while none came.
    drawCharts: function () {
      const s = RuziPage.statisticsStatus();
      RuziPage.el('statistics-every').textContent = 'Sampled ' + RuziPage.everyText(s.every) + ' \u00b7 ' + s.count +
        ' samples \u00b7 tick ' + s.ticks;
      const drawn = RuziPage.drawn;
      if (!RuziPage.plots || (s.runs === drawn.runs && s.count === drawn.count && s.generation === drawn.generation &&
          s.every === drawn.every)) return;
      const n = s.count;
      const p = _ruziveduz_page_statistics_columns() >> 3;
      // A figure that does not exist (NaN) is a gap in its curve.
      const column = function (k) {
        const values = new Array(n);
        for (let i = 0; i < n; i++) {
          const v = HEAPF64[p + k * n + i];
          values[i] = v === v ? v : null;
        }
        return values;
      };
      const ticks = column(0);
      const label = 'tick (sampled ' + RuziPage.everyText(s.every) + ')';
      RuziPage.plots.forEach(function (u, i) {
        u.axes[0].label = label;
        u.setData([ticks, column(i + 1)]);
      });
      RuziPage.drawn = {runs: s.runs, count: s.count, generation: s.generation, every: s.every};
      RuziPage.el('statistics').dataset.samples = String(n);
    },

    showStatistics: async function (show) {
      const panel = RuziPage.el('statistics');
      panel.hidden = !show;
      RuziPage.el('player-statistics').setAttribute('aria-pressed', show ? 'true' : 'false');
      clearInterval(RuziPage.drawTimer);
      RuziPage.drawTimer = 0;
      if (!show) return;
      // From here on the program samples, also while the panel is hidden again (as the desktop's window does).
      _ruziveduz_page_statistics_collect();
      RuziPage.drawCharts();
      try {
        await RuziPage.loadCharts();
      } catch (e) {
        RuziPage.message('The statistics charts could not be loaded: ' + e.message);
        return;
      }
      if (panel.hidden || RuziPage.drawTimer) return; // hidden, or shown again, while uPlot came
      if (!RuziPage.plots) RuziPage.makeCharts();
      RuziPage.drawn.runs = -1;
      RuziPage.drawCharts();
      RuziPage.drawTimer = setInterval(RuziPage.drawCharts, RuziPage.drawMs);
    },

    // The six charts in one picture, two abreast, each under its legend, at the screen's pixels.
    chartsPicture: function () {
      RuziPage.drawCharts();
      const canvases = RuziPage.plots.map(function (u) { return u.ctx.canvas; });
      const ratio = window.devicePixelRatio || 1;
      const cw = canvases[0].width, ch = canvases[0].height;
      const gap = Math.round(10 * ratio), head = Math.round(24 * ratio), legend = Math.round(20 * ratio);
      const rows = Math.ceil(canvases.length / 2);
      const canvas = document.createElement('canvas');
      canvas.width = 2 * cw + 3 * gap;
      canvas.height = head + rows * (legend + ch + gap);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = 'white';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.textBaseline = 'middle';
      ctx.font = Math.round(13 * ratio) + 'px sans-serif';
      ctx.fillStyle = '#202020';
      ctx.fillText('RuziVeduz \u2014 ' + RuziPage.el('statistics-every').textContent, gap, head / 2);
      canvases.forEach(function (c, i) {
        const x = gap + (i % 2) * (cw + gap), y = head + Math.floor(i / 2) * (legend + ch + gap);
        ctx.fillStyle = RuziPage.charts[i].colour;
        ctx.fillRect(x, y + legend / 2 - 2 * ratio, 14 * ratio, 4 * ratio);
        ctx.fillStyle = '#202020';
        ctx.fillText(RuziPage.charts[i].name, x + 20 * ratio, y + legend / 2);
        ctx.drawImage(c, x, y + legend);
      });
      return canvas.toDataURL('image/png');
    },

    pace: function (paused, rate) {
      _ruziveduz_page_pace(paused ? 1 : 0, rate);
      VclWeb.schedule();
      RuziPage.refresh();
    },

    setUpBar: function () {
      const on = function (id, type, f) { RuziPage.el(id).addEventListener(type, f); };
      on('player-pause', 'click', function () {
        RuziPage.pace(_ruziveduz_page_paused() === 0, _ruziveduz_page_rate());
      });
      on('player-step', 'click', function () {
        _ruziveduz_page_step();
        VclWeb.schedule();
        RuziPage.refresh();
      });
      on('player-speed', 'change', function () {
        RuziPage.pace(_ruziveduz_page_paused() !== 0, Number(RuziPage.el('player-speed').value));
      });
      on('player-record', 'click', function () {
        RuziPage.recordingMade = true;
        RuziPage.script = null;
        RuziPage.clearOutputs();
        _ruziveduz_page_record(1);
        RuziPage.message('Recording from a fresh start.');
        RuziPage.refresh();
      });
      on('player-stop', 'click', function () {
        _ruziveduz_page_record(0);
        RuziPage.refresh();
      });
      on('player-download', 'click', function () {
        const text = UTF8ToString(_ruziveduz_page_recording());
        RuziPage.download(new Blob([text], {type: 'text/plain'}), 'ruziveduz-session.txt');
      });
      on('player-share', 'click', function () { RuziPage.share(); });
      on('player-statistics', 'click', function () { RuziPage.showStatistics(RuziPage.el('statistics').hidden); });
      on('statistics-save-table', 'click', function () {
        const table = UTF8ToString(_ruziveduz_page_statistics_table());
        RuziPage.download(new Blob([table], {type: 'text/csv'}), 'ruziveduz-statistics.csv');
      });
      on('statistics-save-picture', 'click', function () {
        // Made at once, within the click, as a download must be.
        if (RuziPage.plots) RuziPage.save(RuziPage.chartsPicture(), 'ruziveduz-statistics.png');
      });
      on('player-open', 'click', function () { RuziPage.el('player-file').click(); });
      on('player-file', 'change', async function () {
        const input = RuziPage.el('player-file');
        const file = input.files[0];
        input.value = '';
        if (!file) return;
        if (file.size > RuziPage.maxScriptBytes) {
          RuziPage.message('The script ' + file.name + ' is larger than 16 MB: refused.');
          return;
        }
        let text;
        try {
          text = await file.text();
        } catch (e) {
          RuziPage.message('Could not read ' + file.name + ': ' + e.message);
          return;
        }
        RuziPage.play(text, file.name, false);
      });
    },
  },

  ruzipage_begin__deps: ['$RuziPage'],
  ruzipage_begin: function () {
    RuziPage.setUpBar();
    const query = new URLSearchParams(location.search);
    const hash = new URLSearchParams(location.hash.slice(1));
    // plot in a link shows the statistics panel from the start: a script it plays is sampled from its first tick.
    if (query.has('plot') || hash.has('plot')) RuziPage.showStatistics(true);
    if (query.has('script')) RuziPage.fromUrl(query.get('script'), query.has('paused'));
    else if (hash.has('play')) RuziPage.fromLink(hash.get('play'), hash.has('paused'));
    else RuziPage.live();
  },

  ruzipage_panel__deps: ['$RuziPage'],
  ruzipage_panel: function (kind, text, length) {
    const s = UTF8ToString(text, length);
    if (kind === 0) RuziPage.output(s);
    else RuziPage.message(s);
  },

  ruzipage_file_output__deps: ['$RuziPage'],
  ruzipage_file_output: function (command, line, frame, rgba, width, height) {
    if (RuziPage.listed >= RuziPage.maxListed) {
      if (RuziPage.listed++ === RuziPage.maxListed) RuziPage.message('Further file lines are left out of the list.');
      return;
    }
    RuziPage.listed++;
    const text = UTF8ToString(command);
    const words = text.split(' ');
    const item = document.createElement('li');
    const what = document.createElement('span');
    what.textContent = 'line ' + line + ': ' + text;
    item.appendChild(what);
    const button = document.createElement('button');
    button.type = 'button';
    if (words[0] === 'png' && rgba) {
      // The frame of that moment, kept until the user asks for the file.
      const pixels = new Uint8ClampedArray(HEAPU8.slice(rgba, rgba + width * height * 4).buffer);
      const name = RuziPage.fileName(words.slice(1).join(' '), frame);
      button.textContent = 'Download ' + name;
      button.addEventListener('click', function () {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
        // Made at once, within the click: a download started later is no longer the user's.
        RuziPage.save(canvas.toDataURL('image/png'), name);
      });
    } else {
      // Videos and tables are made by the batch tool: the script is offered for it.
      const script = RuziPage.script;
      button.textContent = 'Download the script for ruziveduz-batch';
      button.addEventListener('click', function () {
        if (!script) return;
        const name = RuziPage.fileName(script.name, -1);
        RuziPage.download(new Blob([script.text], {type: 'text/plain'}), /\.[^.]+$/.test(name) ? name : name + '.txt');
      });
    }
    item.appendChild(button);
    RuziPage.el('player-files').appendChild(item);
  },

  // The threads of a new run: in the threads build the page's choice at load (index.html), else one. The page's
  // element shows it (data-threads) for whoever looks at the page from outside.
  ruzipage_threads: function () {
#if USE_PTHREADS
    const threads = self.ruziveduzPage ? self.ruziveduzPage.threads : 1;
#else
    const threads = 1;
#endif
    document.documentElement.dataset.threads = String(threads);
    return threads;
  },

  ruzipage_state_changed__deps: ['$RuziPage'],
  ruzipage_state_changed: function () {
    if (document.getElementById('player-pause')) RuziPage.refresh();
  },
});
