// The page's view arithmetic (plot/web/view.mjs) by itself, in Node's test runner: each
// window checked against what it means on the screen, with the limits the server sends.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clampSize, fits, homeView, panned, tidied, tidy, zoomed } from '../../plot/web/view.mjs';

// As GET /api/limits gives them.
const LIMITS = { formula: 255, min_size: 16, max_size: 8000, columns: 32000, height: 28000 };

const close = (a, b, what) =>
    assert.ok(Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(a), Math.abs(b)),
        `${what}: ${a} is not ${b}`);

test('a picture side is a whole number of pixels within the limits', () => {
    for (const [v, expected] of [[100.4, 100], [100.5, 101], [15.4, 16], [-3, 16], [8000.4, 8000],
        [12000, 8000], [16, 16]]) {
        assert.equal(clampSize(v, LIMITS), expected, String(v));
    }
});

test('a window fits when its columns and its y range stay within the 16-bit view', () => {
    // 16 columns of half a unit, 16 pixels high: column k is at x = k / 2, and a unit of y
    // is 16 / (y1 - y0) pixels.
    const size = { w: 16, h: 16 };
    const cases = [
        ['the page\'s first window', { x0: -10, x1: 10, y0: -6.25, y1: 6.25 },
            { w: 1280, h: 800 }, true],
        ['columns from -32000', { x0: -16000, x1: -15992, y0: -1, y1: 1 }, size, true],
        ['a column at -32001', { x0: -16000.5, x1: -15992.5, y0: -1, y1: 1 }, size, false],
        ['columns up to 32000', { x0: 15992, x1: 16000, y0: -1, y1: 1 }, size, true],
        ['a column at 32001', { x0: 15992.5, x1: 16000.5, y0: -1, y1: 1 }, size, false],
        ['the top 28000 pixels above y = 0', { x0: -1, x1: 1, y0: 3498, y1: 3500 }, size, true],
        ['the top 28004 pixels above', { x0: -1, x1: 1, y0: 3498.5, y1: 3500.5 }, size, false],
        ['the bottom 28000 pixels below', { x0: -1, x1: 1, y0: -3500, y1: -3498 }, size, true],
        ['the bottom 28004 pixels below', { x0: -1, x1: 1, y0: -3500.5, y1: -3498.5 }, size, false],
        ['an x range the wrong way round', { x0: 1, x1: -1, y0: -1, y1: 1 }, size, false],
        ['an empty y range', { x0: -1, x1: 1, y0: 1, y1: 1 }, size, false],
        ['an end that is no number', { x0: NaN, x1: 1, y0: -1, y1: 1 }, size, false],
        ['an infinite end', { x0: -1, x1: Infinity, y0: -1, y1: 1 }, size, false],
        // Ends closer than 12 digits of the window's largest end: the values would not
        // differ from row to row.
        ['a y range of 1e-5 beside x near 1e6', { x0: 1e6, x1: 1e6 + 1000, y0: -5e-6, y1: 5e-6 },
            size, true],
        ['a y range of 1e-7 beside x near 1e6', { x0: 1e6, x1: 1e6 + 1000, y0: -5e-8, y1: 5e-8 },
            size, false],
    ];
    for (const [what, v, s, expected] of cases) assert.equal(fits(v, s, LIMITS), expected, what);
});

test('the limits that a window is held to are the ones given', () => {
    const v = { x0: -16000, x1: -15992, y0: -1, y1: 1 };
    const size = { w: 16, h: 16 };
    assert.equal(fits(v, size, { ...LIMITS, columns: 31999 }), false);
    const high = { x0: -1, x1: 1, y0: 3498, y1: 3500 };
    assert.equal(fits(high, size, { ...LIMITS, height: 27999 }), false);
});

test('range ends lie on a decimal grid a ten-millionth of the width, or whole', () => {
    const cases = [
        // value, width of its range, the end the address keeps
        [-6.2500000001, 12.5, -6.25],
        [0.1 + 0.2, 1, 0.3],
        [1.23456789e-5, 2e-5, 1.2345679e-5],
        [1234567.8, 1e7, 1234568],
        [1234567.8, 3e8, 1234568],
        [-7.5, 9.99e6, -7.5],
    ];
    for (const [v, width, expected] of cases) assert.equal(tidy(v, width), expected, `${v} in ${width}`);
    assert.deepEqual(tidied({ x0: -10.00000000004, x1: 10.00000000004, y0: -5.00000001, y1: 5 }),
        { x0: -10, x1: 10, y0: -5, y1: 5 });
});

test('a reset shows x from -10 to 10 with equal units on both axes', () => {
    for (const [cssW, cssH] of [[800, 500], [320, 400], [1000, 1000]]) {
        const v = homeView({ cssW, cssH }, -10, 10);
        assert.equal(v.x0, -10);
        assert.equal(v.x1, 10);
        assert.equal(v.y0, -v.y1, 'y around 0');
        close((v.x1 - v.x0) / cssW, (v.y1 - v.y0) / cssH, `units at ${cssW}x${cssH}`);
    }
    // An area not laid out yet counts as one pixel wide.
    assert.deepEqual(homeView({ cssW: 0, cssH: 0 }, -10, 10), { x0: -10, x1: 10, y0: 0, y1: 0 });
});

test('a zoom keeps the point under the pointer where it is', () => {
    const v = { x0: -10, x1: 10, y0: -5, y1: 5 };
    assert.deepEqual(zoomed(v, 2, 0.5, 0.5), { x0: -20, x1: 20, y0: -10, y1: 10 });
    // Around the top left corner: it stays, the rest shrinks toward it.
    assert.deepEqual(zoomed(v, 0.5, 0, 0), { x0: -10, x1: 0, y0: 0, y1: 5 });
    for (const [k, fx, fy] of [[0.8, 0.25, 0.75], [1.25, 0.9, 0.1], [3, 0, 1]]) {
        const z = zoomed(v, k, fx, fy);
        close(z.x0 + fx * (z.x1 - z.x0), v.x0 + fx * (v.x1 - v.x0), `x under ${fx}`);
        close(z.y1 - fy * (z.y1 - z.y0), v.y1 - fy * (v.y1 - v.y0), `y under ${fy}`);
        close(z.x1 - z.x0, k * (v.x1 - v.x0), 'width');
        close(z.y1 - z.y0, k * (v.y1 - v.y0), 'height');
    }
});

test('a pan moves the window with the pointer', () => {
    const v = { x0: -10, x1: 10, y0: -5, y1: 5 };
    // A drag a tenth of the width to the right shows what lay to the left.
    assert.deepEqual(panned(v, 0.1, 0), { x0: -12, x1: 8, y0: -5, y1: 5 });
    // A drag a fifth of the height down shows what lay above.
    assert.deepEqual(panned(v, 0, 0.2), { x0: -10, x1: 10, y0: -3, y1: 7 });
    assert.deepEqual(panned(panned(v, 0.25, -0.5), -0.25, 0.5), v);
});
