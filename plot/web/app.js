// The page of ov_plot --serve: a formula field, switches, parameter sliders and the graph.
// The server draws (the plotters' own runs of points and pole lines, in pixels of the
// picture we ask for); this file asks, draws what comes back as SVG, and keeps the whole
// state in the address so that a link or a reload shows the same plot. A module: the view
// arithmetic is view.mjs, and the plotters' limits come from the server (api/limits).
import { clampSize, fits, homeView, panned, tidied, zoomed } from './view.mjs';

const PARAMETERS = ['a', 'b', 'c', 'd', 'e', 'f'];
const PARAMETER_DEFAULT = 1;
const SLIDER_LIMIT = 10; // sliders run from -10 to 10 until a typed value needs more
const DEFAULT_FORMULA = 'sin(x)';
const DEFAULT_X = [-10, 10];
const TYPE_DELAY_MS = 180; // typing waits this long for the next key before asking
const SVG_NS = 'http://www.w3.org/2000/svg';

const $ = (id) => document.getElementById(id);
const ui = {
    formula: $('formula'),
    echo: $('formula-echo'),
    message: $('formula-message'),
    notation: $('notation'),
    derive: $('derive'),
    ext: $('ext'),
    parameters: $('parameters'),
    parameterList: $('parameter-list'),
    plot: $('plot'),
    svg: $('plot-svg'),
    grid: $('grid'),
    axes: $('axes'),
    labels: $('labels'),
    graph: $('graph'),
    graphF: $('graph-f'),
    graphDerivative: $('graph-derivative'),
    marker: $('marker'),
    readout: $('readout'),
    notes: $('notes'),
    download: $('download'),
    reset: $('reset'),
};

// ---- State and the address ----------------------------------------------------------

// What the address holds.
const state = {
    f: DEFAULT_FORMULA,
    x0: DEFAULT_X[0], x1: DEFAULT_X[1], y0: -5, y1: 5,
    derive: false,
    ext: false,
    p: Object.fromEntries(PARAMETERS.map((l) => [l, PARAMETER_DEFAULT])),
};

// What the page holds besides: what it has drawn and shown, and what it waits for.
const page = {
    limits: null, // the plotters' limits from the server (api/limits), before anything else
    started: false, // start() has run: a resize asks for a plot only after it
    viewFromAddress: false, // the address gave a whole window
    shownParameters: [], // letters with a slider: those the last drawn formula uses
    lastSize: '', // the picture's size the frame was drawn for, as 'WxH'
    typeTimer: 0, // the plot request that waits for the next key
    drawn: null, // what the graph group shows: the window, size and result it was drawn for
    lastResult: null, // the server's last answer to a plot request, with the request
    limitNoteShown: false, // the last pan or zoom was not taken: it left the 16-bit view
    extraNote: '', // a note under the graph besides the plotters' own
    hover: null, // { fx, fy } fractions of the area under the pointer, or null
    readoutValue: null, // { x, y } of the last answer, y null where undefined
    pointers: new Map(), // pointer id to { x, y }: one drags, two pinch
    gesture: null, // what the pointers do, from the window it started with
};

// The requests to the server, one of each kind out at a time.
const plots = oneAtATime(sendPlot, { changed: updateBusy });
const readouts = oneAtATime(sendReadout, { again: updateReadout });

function finite(text) {
    if (text === null || text.trim() === '') return null;
    const v = Number(text);
    return Number.isFinite(v) ? v : null;
}

function readAddress() {
    const q = new URLSearchParams(location.hash.replace(/^#/, ''));
    state.f = q.has('f') ? q.get('f') : DEFAULT_FORMULA;
    const [x0, x1, y0, y1] = ['x0', 'x1', 'y0', 'y1'].map((k) => finite(q.get(k)));
    page.viewFromAddress = x0 !== null && x1 !== null && y0 !== null && y1 !== null &&
        x0 < x1 && y0 < y1;
    if (page.viewFromAddress) Object.assign(state, { x0, x1, y0, y1 });
    state.derive = q.get('d') === '1';
    state.ext = q.get('ext') === '1';
    const listed = [];
    for (const l of PARAMETERS) {
        const v = finite(q.get('p' + l));
        state.p[l] = v === null ? PARAMETER_DEFAULT : v;
        if (v !== null) listed.push(l);
    }
    return listed;
}

function writeAddress() {
    const q = new URLSearchParams();
    q.set('f', state.f);
    for (const k of ['x0', 'x1', 'y0', 'y1']) q.set(k, String(state[k]));
    if (state.derive) q.set('d', '1');
    if (state.ext) q.set('ext', '1');
    for (const l of page.shownParameters) q.set('p' + l, String(state.p[l]));
    const hash = '#' + q.toString();
    if (location.hash !== hash) history.replaceState(null, '', hash);
}

// ---- The plot area's size and window ------------------------------------------------------

// The picture in device pixels, one plotter column per pixel the screen shows.
function plotSize() {
    const r = ui.plot.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    return {
        cssW: r.width, cssH: r.height, dpr,
        w: clampSize(r.width * dpr, page.limits), h: clampSize(r.height * dpr, page.limits),
    };
}

function currentView() {
    return { x0: state.x0, x1: state.x1, y0: state.y0, y1: state.y1 };
}

function resetView(size) {
    // Equal units on both axes, x from -10 to 10.
    return homeView(size, DEFAULT_X[0], DEFAULT_X[1]);
}

// Takes a new window if the plotters can draw it; false when it stays as it was.
function setView(v) {
    const size = plotSize();
    const t = tidied(v);
    if (!fits(t, size, page.limits)) {
        page.limitNoteShown = true;
        renderNotes();
        return false;
    }
    page.limitNoteShown = false;
    Object.assign(state, t);
    renderFrame();
    writeAddress();
    schedulePlot(0);
    return true;
}

// ---- Requests ----------------------------------------------------------------------

function parameterQuery(q) {
    // Every letter gets its value, so that whichever the formula uses has one.
    for (const l of PARAMETERS) q.set('p' + l, String(state.p[l]));
}

function plotQuery(size, w, h) {
    const q = new URLSearchParams();
    q.set('f', state.f);
    for (const k of ['x0', 'x1', 'y0', 'y1']) q.set(k, String(state[k]));
    q.set('w', String(w ?? size.w));
    q.set('h', String(h ?? size.h));
    q.set('derive', state.derive ? '1' : '0');
    q.set('ext', state.ext ? '1' : '0');
    parameterQuery(q);
    return q;
}

async function getJson(url) {
    const r = await fetch(url, { cache: 'no-store' });
    let body = null;
    try { body = await r.json(); } catch (e) { body = null; }
    return { status: r.status, body };
}

// One request of a kind at a time: while one is out, later asks wait as one pending ask
// for the newest state, so that a slider, a drag or the pointer asks as fast as the server
// answers and no faster. send() starts a request and gives its promise, or null when there
// is nothing to ask; a pending ask is made through again() (by default ask itself), and
// changed() follows each change of busy or pending.
function oneAtATime(send, { again = null, changed = () => {} } = {}) {
    const queue = { busy: false, pending: false };
    queue.ask = () => {
        if (queue.busy) {
            queue.pending = true;
            changed();
            return;
        }
        queue.pending = false;
        const sent = send();
        if (!sent) {
            changed();
            return;
        }
        queue.busy = true;
        changed();
        sent.finally(() => {
            queue.busy = false;
            if (queue.pending) (again || queue.ask)();
            else changed();
        });
    };
    return queue;
}

function updateBusy() {
    const busy = page.typeTimer || plots.busy || plots.pending;
    ui.plot.setAttribute('aria-busy', busy ? 'true' : 'false');
}

function schedulePlot(delay) {
    clearTimeout(page.typeTimer);
    page.typeTimer = 0;
    if (delay > 0) {
        page.typeTimer = setTimeout(() => { page.typeTimer = 0; plots.ask(); }, delay);
        updateBusy();
    } else {
        plots.ask();
    }
}

function sendPlot() {
    updateDownload();
    if (state.f.trim() === '') {
        showEmpty();
        return null;
    }
    const size = plotSize();
    const req = { f: state.f, view: currentView(), w: size.w, h: size.h,
        derive: state.derive, ext: state.ext };
    return getJson('api/plot?' + plotQuery(size).toString())
        .then((res) => {
            // A response for another formula than the one in the field is stale; a
            // newer request is waiting already. For the same formula it is shown, as
            // the nearest picture to the present state, until the next one comes.
            if (req.f === state.f) applyPlot(req, res);
        })
        .catch(() => {
            showNote('The server did not answer; is ov_plot --serve still running?');
        });
}

function applyPlot(req, res) {
    const b = res.body;
    if (res.status === 200 && b && b.f) {
        page.lastResult = { ok: true, req, body: b };
        showFormulaOk(b);
        syncParameters(Array.isArray(b.parameters) ? b.parameters : []);
        drawGraph(req, b);
    } else if (b && typeof b.message === 'string' && b.code) {
        page.lastResult = { ok: false, req, body: b };
        showFormulaError(req.f, b);
    } else {
        // A request the server refused for another reason than the formula: the view
        // it cannot draw at this size, for one.
        page.lastResult = { ok: false, req, body: b };
        showFormulaOk(null);
        ui.graph.classList.add('stale');
        showNote(b && typeof b.message === 'string' ? b.message
            : 'The server answered with status ' + res.status + '.');
    }
    updateDownload();
    updateReadout();
}

// ---- The formula's message ------------------------------------------------------------

function showFormulaOk(body) {
    ui.formula.removeAttribute('aria-invalid');
    ui.message.textContent = '';
    ui.message.classList.remove('error');
    ui.echo.hidden = true;
    ui.echo.replaceChildren();
    // The system's notation of what it read; the read text too where the common names
    // changed what was typed (sqrt(x) reads as ((x)^0,5)), and a note where the
    // formula may not mean what was meant (log is base 10).
    let line = body && body.notation ? 'Kora/1: ' + body.notation : '';
    const bare = (s) => s.replace(/ /g, '');
    if (line && typeof body.read === 'string' && bare(body.read) !== bare(state.f)) {
        line = 'Read as ' + body.read + '   ' + line;
    }
    ui.notation.textContent = line;
    if (body && typeof body.note === 'string') ui.message.textContent = 'Note: ' + body.note;
}

function showFormulaError(text, body) {
    ui.formula.setAttribute('aria-invalid', 'true');
    ui.message.textContent = typeof body.hint === 'string' && body.hint
        ? body.message + ' Hint: ' + body.hint + '.' : body.message;
    ui.message.classList.add('error');
    ui.notation.textContent = '';
    // The typed text again, with the refused characters marked; a place at the end
    // (a missing bracket) is marked as a blank after it.
    const pos = Number.isInteger(body.position) ? body.position : -1;
    const len = Number.isInteger(body.length) && body.length > 0 ? body.length : 1;
    ui.echo.replaceChildren();
    const span = pos >= 0 ? typedSpan(text, pos, len) : null;
    if (span) {
        const mark = document.createElement('mark');
        mark.textContent = text.slice(span[0], span[1]) || '\u00a0';
        ui.echo.append(document.createTextNode(text.slice(0, span[0])), mark,
            document.createTextNode(text.slice(span[1])));
        ui.echo.hidden = false;
    } else {
        ui.echo.hidden = true;
    }
    ui.graph.classList.add('stale');
    clearNotes();
}

// The server counts places in characters of the typed text (it reads the formula as
// one byte per character); JavaScript indexes UTF-16 units. The string's indices of
// characters pos to pos + len - 1, or null beyond its end.
function typedSpan(text, pos, len) {
    let chars = 0;
    let start = -1;
    let i = 0;
    for (const ch of text) {
        if (chars === pos) start = i;
        chars += 1;
        i += ch.length;
        if (start >= 0 && chars === pos + len) return [start, i];
    }
    if (start >= 0) return [start, text.length];
    return pos === chars ? [text.length, text.length] : null;
}

function showEmpty() {
    showFormulaOk(null);
    ui.message.textContent = 'Type a formula in x, such as 2sin(x) or x^2-3.';
    page.lastResult = null;
    syncParameters([]);
    ui.graphF.replaceChildren();
    ui.graphDerivative.replaceChildren();
    page.drawn = null;
    ui.graph.removeAttribute('data-formula');
    ui.plot.removeAttribute('data-formula');
    clearNotes();
    updateReadout();
}

// ---- Parameters ---------------------------------------------------------------------

function sliderBound(v) {
    const m = Math.abs(v);
    return m <= SLIDER_LIMIT ? SLIDER_LIMIT : Math.pow(10, Math.ceil(Math.log10(m)));
}

function fitSlider(range, v) {
    const bound = Math.max(sliderBound(v), Number(range.max) || SLIDER_LIMIT);
    range.min = String(-bound);
    range.max = String(bound);
    range.step = String(bound / 100);
    range.value = String(v);
}

function formatParameter(v) {
    return String(Number(v.toPrecision(12)));
}

function syncParameters(letters) {
    const wanted = PARAMETERS.filter((l) => letters.includes(l));
    if (wanted.join() !== page.shownParameters.join()) {
        // Rows of letters that stay are kept, so that a slider in use keeps its focus.
        const rows = new Map([...ui.parameterList.children].map((r) => [r.dataset.letter, r]));
        const list = wanted.map((l) => rows.get(l) || parameterRow(l));
        ui.parameterList.replaceChildren(...list);
        page.shownParameters = wanted;
        writeAddress();
    }
    ui.parameters.hidden = wanted.length === 0;
}

function parameterRow(l) {
    const row = document.createElement('div');
    row.className = 'parameter';
    row.dataset.letter = l;

    const label = document.createElement('label');
    label.className = 'parameter-name';
    label.htmlFor = 'param-' + l;
    label.textContent = l;

    const range = document.createElement('input');
    range.type = 'range';
    range.id = 'param-' + l + '-range';
    range.className = 'parameter-range';
    range.setAttribute('aria-label', 'parameter ' + l + ', slider');
    fitSlider(range, state.p[l]);

    const number = document.createElement('input');
    number.type = 'text';
    number.inputMode = 'decimal';
    number.id = 'param-' + l;
    number.className = 'parameter-value';
    number.autocomplete = 'off';
    number.spellcheck = false;
    number.value = formatParameter(state.p[l]);

    range.addEventListener('input', () => {
        // Without the binary fractions of the slider's steps (0.30000000000000004).
        const v = Number(Number(range.value).toPrecision(12));
        state.p[l] = v;
        number.value = formatParameter(v);
        number.removeAttribute('aria-invalid');
        writeAddress();
        schedulePlot(0);
    });
    number.addEventListener('input', () => {
        // A decimal comma as in the formulas.
        const v = finite(number.value.replace(',', '.'));
        if (v === null) {
            number.setAttribute('aria-invalid', 'true');
            return;
        }
        number.removeAttribute('aria-invalid');
        state.p[l] = v;
        fitSlider(range, v);
        writeAddress();
        schedulePlot(TYPE_DELAY_MS);
    });
    // Leaving the field shows the value taken, in the form the address has.
    number.addEventListener('change', () => {
        number.value = formatParameter(state.p[l]);
        number.removeAttribute('aria-invalid');
    });

    row.append(label, range, number);
    return row;
}

// ---- Drawing ----------------------------------------------------------------------

function svg(tag, attrs, text) {
    const e = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = text;
    return e;
}

function pointsText(path) {
    return path.map((p) => p[0] + ',' + p[1]).join(' ');
}

function drawOne(group, graph, h) {
    const parts = [];
    for (const path of graph.paths || []) {
        if (Array.isArray(path) && path.length > 0)
            parts.push(svg('polyline', { class: 'path', points: pointsText(path) }));
    }
    // Pole lines reach far off the picture; they are vertical, so cutting their ends to
    // just beyond the edges keeps them exact.
    const clip = (y) => Math.min(h + 8, Math.max(-8, y));
    for (const pole of graph.poles || []) {
        if (!Array.isArray(pole) || pole.length < 3) continue;
        // Next to a pole the curve often ends far off the picture already.
        if ((pole[1] < 0 && pole[2] < 0) || (pole[1] > h && pole[2] > h)) continue;
        parts.push(svg('line', { class: 'pole', x1: pole[0], x2: pole[0],
            y1: clip(pole[1]), y2: clip(pole[2]) }));
    }
    group.replaceChildren(...parts);
}

function drawGraph(req, body) {
    drawOne(ui.graphF, body.f, req.h);
    if (req.derive && body.derivative) drawOne(ui.graphDerivative, body.derivative, req.h);
    else ui.graphDerivative.replaceChildren();
    page.drawn = req;
    ui.graph.classList.remove('stale');
    ui.graph.dataset.formula = req.f;
    ui.plot.dataset.formula = req.f;
    renderGraphTransform();
    renderNotes();
}

// The graph as drawn for an earlier window and size, moved and stretched onto the
// present one until the server's new picture comes: a drag or zoom follows the pointer.
function renderGraphTransform() {
    if (!page.drawn) return;
    const size = plotSize();
    const o = page.drawn.view;
    const n = currentView();
    const sx = (o.x1 - o.x0) / (n.x1 - n.x0) * size.w / page.drawn.w;
    const ex = (o.x0 - n.x0) / (n.x1 - n.x0) * size.w;
    const sy = (o.y1 - o.y0) / (n.y1 - n.y0) * size.h / page.drawn.h;
    const ey = (n.y1 - o.y1) / (n.y1 - n.y0) * size.h;
    const same = sx === 1 && sy === 1 && ex === 0 && ey === 0;
    if (same) ui.graph.removeAttribute('transform');
    else ui.graph.setAttribute('transform', `matrix(${sx} 0 0 ${sy} ${ex} ${ey})`);
}

function niceStep(raw) {
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5]) if (m * p >= raw * (1 - 1e-9)) return m * p;
    return 10 * p;
}

// Tick labels that show the step's digits and no more; exponents for very large or
// very small values, so that a label never grows wide.
function labelFormat(step, lo, hi) {
    const mag = Math.max(Math.abs(lo), Math.abs(hi));
    const stepExp = Math.floor(Math.log10(step) + 1e-9);
    if (mag < 1e6 && stepExp >= -5) {
        const digits = Math.max(0, -stepExp);
        return (v) => (Math.abs(v) < step * 1e-6 ? '0' : v.toFixed(digits));
    }
    const sig = Math.max(0, Math.floor(Math.log10(mag)) - stepExp);
    return (v) => (Math.abs(v) < step * 1e-6 ? '0' : v.toExponential(Math.min(20, sig)));
}

function ticks(lo, hi, pixels, spacing) {
    const step = niceStep((hi - lo) * spacing / pixels);
    return { step, format: labelFormat(step, lo, hi), first: Math.ceil(lo / step - 1e-9), last: Math.floor(hi / step + 1e-9) };
}

// The x labels' spacing follows their width: long labels get fewer ticks.
function xTicks(v, cssW, fontCss) {
    let t = ticks(v.x0, v.x1, cssW, 64);
    const chars = Math.max(t.format(v.x0).length, t.format(v.x1).length);
    const need = chars * 0.62 * fontCss + 24;
    if (need > 64) t = ticks(v.x0, v.x1, cssW, need);
    return t;
}

// The grid, the axes and the tick labels for the present window, drawn at once on each
// change; the graph follows when the server answers.
function renderFrame() {
    const size = plotSize();
    const { w, h, dpr } = size;
    const v = currentView();
    ui.svg.setAttribute('viewBox', `0 0 ${w} ${h}`);
    // Labels at three quarters of the page's text size, which grows on large screens.
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    const fontCss = 0.75 * rem;
    const font = fontCss * dpr;
    ui.svg.style.fontSize = font + 'px';
    const X = (x) => (x - v.x0) / (v.x1 - v.x0) * w;
    const Y = (y) => (v.y1 - y) / (v.y1 - v.y0) * h;
    const tx = xTicks(v, size.cssW, fontCss);
    const ty = ticks(v.y0, v.y1, size.cssH, 52);

    const grid = [];
    const labels = [];
    const axisY = Y(0); // where the x axis runs
    const axisX = X(0);
    const pad = 4 * dpr;
    const labelY = Math.min(h - pad, Math.max(pad + font, axisY + pad + font));
    for (let k = tx.first; k <= tx.last; k++) {
        const value = k * tx.step;
        const px = X(value);
        grid.push(svg('line', { x1: px, x2: px, y1: 0, y2: h }));
        if (k === 0 && axisX > 0 && axisX < w) continue; // the origin is labelled once, on y
        const anchor = px < 2 * font ? 'start' : px > w - 2 * font ? 'end' : 'middle';
        labels.push(svg('text', { class: 'tick-x', x: px, y: labelY, 'text-anchor': anchor },
            tx.format(value)));
    }
    const rightSide = axisX < w - 5 * font;
    const labelX = Math.min(w - pad, Math.max(pad, axisX + (rightSide ? pad : -pad)));
    for (let k = ty.first; k <= ty.last; k++) {
        const value = k * ty.step;
        const py = Y(value);
        grid.push(svg('line', { x1: 0, x2: w, y1: py, y2: py }));
        if (py < font || py > h - pad) continue;
        labels.push(svg('text', { class: 'tick-y', x: labelX, y: py - pad,
            'text-anchor': rightSide ? 'start' : 'end' }, ty.format(value)));
    }
    ui.grid.replaceChildren(...grid);
    const axes = [];
    if (axisY >= 0 && axisY <= h) axes.push(svg('line', { x1: 0, x2: w, y1: axisY, y2: axisY }));
    if (axisX >= 0 && axisX <= w) axes.push(svg('line', { x1: axisX, x2: axisX, y1: 0, y2: h }));
    ui.axes.replaceChildren(...axes);
    ui.labels.replaceChildren(...labels);
    renderGraphTransform();
    placeMarker();
}

// ---- Notes under the graph ----------------------------------------------------------

function clearNotes() {
    page.extraNote = '';
    renderNotes();
}

function showNote(text) {
    page.extraNote = text;
    renderNotes();
}

function leftOutNotes(name, unit, graph, out) {
    const l = graph && graph.left_out;
    if (l) {
        const n = (k) => (Number.isInteger(l[k]) ? l[k] : 0);
        if (n('range') > 0) out.push(`${name} left out ${n('range')} columns beyond ±32767 pixels.`);
        if (n('invalid') > 0) out.push(`${name} left out ${n('invalid')} columns whose value is not a number.`);
        if (n('jump') > 0) out.push(`${name} left out ${n('jump')} columns as poles, where it changes sign by more than the picture's height.`);
        if (n('math') > 0)
            out.push(`${name} met a math error in ${n('math')} ${unit}` +
                (graph.math_error ? `, the first: ${graph.math_error}` : '.'));
    } else if (graph && graph.math_error) {
        out.push(`${name} met a math error: ${graph.math_error}`);
    }
}

function renderNotes() {
    const out = [];
    const last = page.lastResult;
    if (last && last.ok && last.body) {
        leftOutNotes('f', 'columns', last.body.f, out);
        if (last.req.derive) leftOutNotes('f′', 'samples', last.body.derivative, out);
    }
    if (page.limitNoteShown)
        out.push('The plotters’ 16-bit view ends here at this size: zoom out, or move toward 0.');
    if (page.extraNote) out.push(page.extraNote);
    ui.notes.replaceChildren(...out.map((t) => {
        const li = document.createElement('li');
        li.textContent = t;
        return li;
    }));
}

// ---- The readout under the pointer ----------------------------------------------------

// The pointer's x on a decimal grid finer than a pixel, so that the shown x is the x
// that was evaluated.
function hoverX() {
    const v = currentView();
    const size = plotSize();
    const step = (v.x1 - v.x0) / size.w;
    const digits = Math.max(0, -Math.floor(Math.log10(step)));
    const x = v.x0 + page.hover.fx * (v.x1 - v.x0);
    return { x: Number(x.toFixed(Math.min(100, digits))), digits };
}

function formatValue(y) {
    if (y === 0) return '0';
    if (!Number.isFinite(y)) return y > 0 ? '+∞' : '−∞'; // the server's +-1e999
    const m = Math.abs(y);
    if (m >= 1e-4 && m < 1e9) return String(Number(y.toPrecision(10)));
    return y.toExponential(9).replace(/\.?0+e/, 'e');
}

function updateReadout() {
    if (!page.hover || !page.lastResult || !page.lastResult.ok) {
        page.readoutValue = null;
        ui.readout.textContent = page.hover && page.lastResult && !page.lastResult.ok
            ? 'The formula is refused.' : 'Point at the graph to read x and f(x).';
        placeMarker();
        return;
    }
    readouts.ask();
}

function sendReadout() {
    const { x, digits } = hoverX();
    const f = state.f;
    const q = new URLSearchParams();
    q.set('f', f);
    q.set('x', String(x));
    parameterQuery(q);
    return getJson('api/eval?' + q.toString())
        .then((res) => {
            if (f !== state.f || !page.hover) return;
            const b = res.body;
            const xs = x.toFixed(Math.min(100, digits));
            if (res.status !== 200 || !b) {
                page.readoutValue = null;
                ui.readout.textContent = `x = ${xs}`;
            } else {
                const defined = !b.bDomain && typeof b.y === 'number';
                page.readoutValue = { x, y: defined ? b.y : null };
                let text = `x = ${xs}   f(x) = `;
                text += defined ? formatValue(b.y) : 'undefined';
                if (b.math_error) text += `   (${b.math_error})`;
                ui.readout.textContent = text;
            }
            placeMarker();
        })
        .catch(() => { ui.readout.textContent = 'The server did not answer.'; });
}

function placeMarker() {
    const v = currentView();
    const size = plotSize();
    if (!page.hover || !page.readoutValue || page.readoutValue.y === null) {
        ui.marker.setAttribute('visibility', 'hidden');
        return;
    }
    const px = (page.readoutValue.x - v.x0) / (v.x1 - v.x0) * size.w;
    const py = (v.y1 - page.readoutValue.y) / (v.y1 - v.y0) * size.h;
    if (!(py >= 0 && py <= size.h && px >= 0 && px <= size.w)) {
        ui.marker.setAttribute('visibility', 'hidden');
        return;
    }
    ui.marker.setAttribute('cx', String(px));
    ui.marker.setAttribute('cy', String(py));
    ui.marker.setAttribute('r', String(4 * size.dpr));
    ui.marker.setAttribute('visibility', 'visible');
}

// ---- Download --------------------------------------------------------------------------

function updateDownload() {
    // The picture in CSS pixels: the size the graph has on the screen.
    const size = plotSize();
    const css = (v) => clampSize(v, page.limits);
    const q = plotQuery(size, css(size.cssW), css(size.cssH));
    ui.download.href = 'plot.svg?' + q.toString();
    const refused = page.lastResult && !page.lastResult.ok;
    if (refused || state.f.trim() === '') ui.download.setAttribute('aria-disabled', 'true');
    else ui.download.removeAttribute('aria-disabled');
}

// ---- Input ----------------------------------------------------------------------------

function listenToSettings() {
    ui.formula.addEventListener('input', () => {
        state.f = ui.formula.value;
        writeAddress();
        schedulePlot(TYPE_DELAY_MS);
    });

    ui.derive.addEventListener('change', () => {
        state.derive = ui.derive.checked;
        writeAddress();
        schedulePlot(0);
    });
    ui.ext.addEventListener('change', () => {
        state.ext = ui.ext.checked;
        writeAddress();
        schedulePlot(0);
    });

    ui.reset.addEventListener('click', () => setView(resetView(plotSize())));
    ui.download.addEventListener('click', (e) => {
        if (ui.download.getAttribute('aria-disabled') === 'true') e.preventDefault();
    });
}

function fractions(e) {
    const r = ui.plot.getBoundingClientRect();
    return { fx: (e.clientX - r.left) / r.width, fy: (e.clientY - r.top) / r.height };
}

// Pointers: one drags, two pinch. Each gesture works from the window it started with,
// so that rounding does not add up over many moves.
function startGesture() {
    const pts = [...page.pointers.values()];
    const r = ui.plot.getBoundingClientRect();
    if (pts.length === 1) {
        page.gesture = { kind: 'pan', view: currentView(), start: pts[0] };
    } else if (pts.length >= 2) {
        const [a, b] = pts;
        page.gesture = { kind: 'pinch', view: currentView(),
            mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 },
            dist: Math.hypot(a.x - b.x, a.y - b.y) || 1, rect: r };
    } else {
        page.gesture = null;
    }
}

function moveGesture(e) {
    const r = ui.plot.getBoundingClientRect();
    if (page.gesture && page.gesture.kind === 'pan') {
        const p = page.pointers.get(e.pointerId);
        setView(panned(page.gesture.view, (p.x - page.gesture.start.x) / r.width,
            (p.y - page.gesture.start.y) / r.height));
    } else if (page.gesture && page.gesture.kind === 'pinch' && page.pointers.size >= 2) {
        const [a, b] = [...page.pointers.values()];
        const dist = Math.hypot(a.x - b.x, a.y - b.y) || 1;
        const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
        const g = page.gesture;
        const z = zoomed(g.view, g.dist / dist, (g.mid.x - r.left) / r.width,
            (g.mid.y - r.top) / r.height);
        setView(panned(z, (mid.x - g.mid.x) / r.width, (mid.y - g.mid.y) / r.height));
    }
}

function endPointer(e) {
    if (!page.pointers.delete(e.pointerId)) return;
    if (page.pointers.size === 0) ui.plot.classList.remove('dragging');
    startGesture();
}

function listenToPointers() {
    ui.plot.addEventListener('pointerdown', (e) => {
        if (e.pointerType === 'mouse' && e.button !== 0) return;
        ui.plot.setPointerCapture(e.pointerId);
        page.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
        ui.plot.classList.add('dragging');
        startGesture();
    });

    ui.plot.addEventListener('pointermove', (e) => {
        if (page.pointers.has(e.pointerId)) {
            page.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
            moveGesture(e);
        }
        if (e.pointerType !== 'touch') {
            page.hover = fractions(e);
            updateReadout();
        }
    });

    ui.plot.addEventListener('pointerup', endPointer);
    ui.plot.addEventListener('pointercancel', endPointer);
    ui.plot.addEventListener('pointerleave', (e) => {
        if (page.pointers.size > 0 || e.pointerType === 'touch') return;
        page.hover = null;
        updateReadout();
    });

    ui.plot.addEventListener('wheel', (e) => {
        e.preventDefault(); // also a trackpad's pinch, which comes as a wheel with Ctrl
        const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
        const delta = Math.max(-500, Math.min(500, e.deltaY * unit));
        const k = Math.exp(delta * (e.ctrlKey ? 0.01 : 0.002));
        const { fx, fy } = fractions(e);
        setView(zoomed(currentView(), k, fx, fy));
        page.hover = { fx, fy };
        updateReadout();
    }, { passive: false });

    ui.plot.addEventListener('dblclick', (e) => {
        e.preventDefault();
        setView(resetView(plotSize()));
    });
}

// The window after a key on the focused graph, or null for a key it does not take.
function keyView(e) {
    const v = currentView();
    const s = e.shiftKey ? 0.02 : 0.1; // Shift: finer steps
    switch (e.key) {
    case 'ArrowLeft': return panned(v, s, 0);
    case 'ArrowRight': return panned(v, -s, 0);
    case 'ArrowUp': return panned(v, 0, s);
    case 'ArrowDown': return panned(v, 0, -s);
    case '+': case '=': return zoomed(v, 1 / 1.25, 0.5, 0.5);
    case '-': case '_': return zoomed(v, 1.25, 0.5, 0.5);
    case '0': case 'Home': return resetView(plotSize());
    default: return null;
    }
}

function listenToKeys() {
    ui.plot.addEventListener('keydown', (e) => {
        if (e.altKey || e.ctrlKey || e.metaKey) return;
        const next = keyView(e);
        if (!next) return;
        e.preventDefault();
        setView(next);
    });
}

function listenToWindow() {
    // A new size redraws at the new number of device pixels; the window stays.
    new ResizeObserver(() => {
        const s = plotSize();
        const key = s.w + 'x' + s.h;
        if (key === page.lastSize) return;
        page.lastSize = key;
        renderFrame();
        if (page.started) schedulePlot(TYPE_DELAY_MS);
    }).observe(ui.plot);

    // An address edited by hand or a link followed within the page.
    window.addEventListener('hashchange', () => {
        start();
    });
}

// ---- Start ------------------------------------------------------------------------

// The plotters' limits as the server holds them; null, with a note, when it does not
// answer.
async function readLimits() {
    const names = ['formula', 'min_size', 'max_size', 'columns', 'height'];
    try {
        const res = await getJson('api/limits');
        const b = res.body;
        if (res.status === 200 && b && names.every((k) => Number.isInteger(b[k]))) return b;
    } catch (e) {
        // told below, as for a server that answers without them
    }
    showNote('The server did not answer; is ov_plot --serve still running?');
    updateBusy();
    return null;
}

function start() {
    const listed = readAddress();
    ui.formula.value = state.f;
    ui.derive.checked = state.derive;
    ui.ext.checked = state.ext;
    if (!page.viewFromAddress) Object.assign(state, resetView(plotSize()));
    // Sliders of the address's parameters at once; the server's answer then says which
    // the formula uses.
    for (const r of [...ui.parameterList.children]) r.remove();
    page.shownParameters = [];
    syncParameters(listed);
    page.lastSize = plotSize().w + 'x' + plotSize().h;
    renderFrame();
    writeAddress();
    page.started = true;
    schedulePlot(0);
}

// The limits come first: every picture size and window the page asks for is held to them.
page.limits = await readLimits();
if (page.limits) {
    ui.formula.maxLength = page.limits.formula;
    listenToSettings();
    listenToPointers();
    listenToKeys();
    listenToWindow();
    start();
}
