// Runs inside the game's page: on every animation frame, the screen rectangles of the elements that
// the game script marks, and each marked text's glyphs as far as they are drawn; hands a report to
// the recorder (window.tdsReport) whenever that changes.
//   data-tds-box="dialogue|ui-desc|namebox|choice"   a box (a name plate's also gives the drawn
//                                                     lines of the name it holds)
//   data-tds-text="dialogue|ui-desc"                  a text inside a box
//   data-tds-full="..."                               the text it shows once complete (by default
//                                                     all the text it holds, drawn or not)
// A page that can't mark the engine's elements itself lists selectors in window.tdsMarks:
// [{selector, box: ROLE} or {selector, text: ROLE}], marked anew on every frame.
// An element is on screen when it and everything around it is displayed and visible and their
// opacities multiply to at least a half (a box fading in or out is on screen); a glyph counts as
// drawn when, besides, every element between it and its marked text is fully opaque (a typing
// reveal). Ruby annotations (<rt>) belong to no line.
(() => {
  const hundredths = (v) => Math.round(v * 100) / 100;
  const rect = (r) => [r.x, r.y, r.width, r.height].map(hundredths);

  // The product of the opacities from `element` up to, not including, `stop`; 0 when hidden.
  function opacity(element, stop = null) {
    let product = 1;
    for (let e = element; e && e.nodeType === 1 && e !== stop; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.display === "none" || style.visibility === "hidden") return 0;
      product *= Number(style.opacity);
    }
    return product;
  }
  const shown = (element) => opacity(element) >= 0.5;
  const drawn = (element, text) => opacity(element, text) >= 0.995 && shown(text);

  // The drawn glyphs of `element`, grouped into lines by their vertical extent, and the text they
  // draw (a character that a ligature draws with the one before it has no box of its own).
  function lines(element) {
    const glyphs = [];
    let typed = "";
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    const seen = new Map();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (parent.closest("rt, rp")) continue;
      if (!seen.has(parent)) seen.set(parent, drawn(parent, element));
      if (!seen.get(parent)) continue;
      const text = node.data;
      for (let i = 0; i < text.length; ) {
        const step = text.codePointAt(i) > 0xffff ? 2 : 1;
        range.setStart(node, i);
        range.setEnd(node, i + step);
        const r = range.getBoundingClientRect();
        const ch = text.slice(i, i + step);
        typed += ch;
        if (r.width > 0 && r.height > 0 && ch !== "\n") glyphs.push([r.left, r.right, r.top, r.bottom, ch]);
        i += step;
      }
    }
    const out = [];
    for (const [x0, x1, top, bottom, ch] of glyphs) {
      const mid = (top + bottom) / 2;
      let line = out.find((l) => mid > l.y0 && mid < l.y1);
      if (!line) out.push((line = { y0: top, y1: bottom, glyphs: [] }));
      line.y0 = Math.min(line.y0, top);
      line.y1 = Math.max(line.y1, bottom);
      line.glyphs.push([x0, x1, ch]);
    }
    out.sort((a, b) => a.y0 - b.y0);
    for (const l of out) l.glyphs.sort((a, b) => a[0] - b[0]);
    return { lines: out, typed };
  }

  // All the text of `element` but its ruby annotations.
  function allText(element) {
    const copy = element.cloneNode(true);
    for (const e of copy.querySelectorAll("rt, rp")) e.remove();
    return copy.textContent;
  }

  // a line as reported, to the hundredth of a pixel
  const rounded = (l) => ({
    y0: hundredths(l.y0),
    y1: hundredths(l.y1),
    glyphs: l.glyphs.map(([a, b, ch]) => [hundredths(a), hundredths(b), ch]),
  });

  // Marks what the selectors match now, and unmarks what they matched before but no longer do.
  let marked = new Set();
  function mark() {
    if (!window.tdsMarks) return;
    const now = new Set();
    for (const m of window.tdsMarks)
      for (const e of document.querySelectorAll(m.selector)) {
        now.add(e);
        if (m.box && e.dataset.tdsBox !== m.box) e.dataset.tdsBox = m.box;
        if (m.text && e.dataset.tdsText !== m.text) e.dataset.tdsText = m.text;
      }
    for (const e of marked)
      if (!now.has(e)) {
        delete e.dataset.tdsBox;
        delete e.dataset.tdsText;
      }
    marked = now;
  }

  function objects() {
    mark();
    const found = [];
    for (const e of document.querySelectorAll("[data-tds-box]")) {
      const r = e.getBoundingClientRect();
      if (r.width < 2 || r.height < 2 || !shown(e)) continue;
      const box = { role: e.dataset.tdsBox, kind: "box", rect: rect(r) };
      if (box.role === "namebox") box.lines = lines(e).lines.map(rounded);
      found.push(box);
    }
    for (const e of document.querySelectorAll("[data-tds-text]")) {
      const r = e.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      const { lines: drawnLines, typed } = lines(e);
      const text = e.dataset.tdsFull ?? allText(e);
      found.push({
        role: e.dataset.tdsText,
        kind: "text",
        rect: rect(r),
        text,
        complete: typed.replace(/\s+/g, "") === text.replace(/\s+/g, ""),
        lines: drawnLines.map(rounded),
      });
    }
    return found;
  }

  let last = null;
  function tick() {
    const now = objects();
    const state = JSON.stringify(now);
    if (state !== last && window.tdsReport) {
      last = state;
      window.tdsReport(JSON.stringify({ wall: (performance.timeOrigin + performance.now()) / 1000, objects: now }));
    }
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})();
