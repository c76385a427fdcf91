// The page's view arithmetic, apart from the page: a window { x0, x1, y0, y1 } in the
// formula's units, a picture size { w, h } in device pixels (with cssW, cssH in CSS
// pixels), and the plotters' limits as the server sends them (GET api/limits). Nothing
// here reads or writes the page, so that tests/web/view_test.mjs runs it in Node.

// A picture side the plotters take, from a length in pixels.
export function clampSize(v, limits) {
    return Math.min(limits.max_size, Math.max(limits.min_size, Math.round(v)));
}

// Whether the plotters' 16-bit view holds this window at this size (as the server's
// frame does); a pan or zoom that leaves it is not taken.
export function fits(v, size, limits) {
    if (!(v.x0 < v.x1 && v.y0 < v.y1)) return false;
    if (![v.x0, v.x1, v.y0, v.y1].every(Number.isFinite)) return false;
    const step = (v.x1 - v.x0) / size.w;
    const scale = size.h / (v.y1 - v.y0);
    if (!(step > 0 && Number.isFinite(scale))) return false;
    if (!(Math.floor(v.x0 / step) >= -limits.columns && Math.ceil(v.x1 / step) <= limits.columns))
        return false;
    // Keep a few digits between the ends, or the columns would no longer differ.
    const mag = Math.max(Math.abs(v.x0), Math.abs(v.x1), Math.abs(v.y0), Math.abs(v.y1));
    if ((v.x1 - v.x0) < mag * 1e-12 || (v.y1 - v.y0) < mag * 1e-12) return false;
    return Math.max(Math.abs(v.y0), Math.abs(v.y1)) * scale <= limits.height;
}

// Range ends on a decimal grid far below a pixel, so that the address stays short and
// gives back the same numbers.
export function tidy(v, width) {
    const e = Math.floor(Math.log10(width)) - 7;
    if (e >= 0) return Math.round(v);
    const digits = Math.min(100, -e);
    return Number(v.toFixed(digits));
}

// A window with each range's ends tidied for that range's width.
export function tidied(v) {
    return {
        x0: tidy(v.x0, v.x1 - v.x0), x1: tidy(v.x1, v.x1 - v.x0),
        y0: tidy(v.y0, v.y1 - v.y0), y1: tidy(v.y1, v.y1 - v.y0),
    };
}

// The window a reset shows: x over [x0, x1], equal units on both axes, y around 0.
export function homeView(size, x0, x1) {
    const half = (x1 - x0) / 2 * (size.cssH / Math.max(1, size.cssW));
    return { x0, x1, y0: tidy(-half, 2 * half), y1: tidy(half, 2 * half) };
}

// The window zoomed by factor k around a point given as fractions of the area
// (fx from the left, fy from the top).
export function zoomed(v, k, fx, fy) {
    const px = v.x0 + fx * (v.x1 - v.x0);
    const py = v.y1 - fy * (v.y1 - v.y0);
    const w = (v.x1 - v.x0) * k;
    const h = (v.y1 - v.y0) * k;
    return { x0: px - fx * w, x1: px - fx * w + w, y1: py + fy * h, y0: py + fy * h - h };
}

// The window moved with a drag of fractions of the area (fx to the right, fy down).
export function panned(v, fx, fy) {
    const dx = fx * (v.x1 - v.x0);
    const dy = fy * (v.y1 - v.y0);
    return { x0: v.x0 - dx, x1: v.x1 - dx, y0: v.y0 + dy, y1: v.y1 + dy };
}
