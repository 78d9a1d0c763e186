// Runs inside the game's page beside reporter.js: the rules that give a training plan's choice
// menus and NVL pages their varied looks (plan.py), over the look's own, in a style sheet of their
// own. The game script calls them where its plan says.
window.tdsVaried = (() => {
  let sheet = null;
  const rule = (selector, props) =>
    `${selector} { ${Object.entries(props).map(([k, v]) => `${k}: ${v} !important`).join("; ")} }`;
  const percent = (share) => `${(share * 100).toFixed(1)}%`;
  return {
    // these rules in place of the ones before
    apply(css) {
      sheet ??= document.head.appendChild(document.createElement("style"));
      sheet.textContent = css;
    },
    // a menu's buttons, their width in `unit` ("%" of the menu's box or "vw")
    menu: (selector, style, unit) =>
      rule(selector, { ...style.css, width: `${(style.width * 100).toFixed(1)}${unit}` }),
    // an NVL page and the space after each of its entries; the text `fontPx` scaled
    page: (pageSelector, entrySelector, fontPx, p) =>
      rule(pageSelector, {
        left: percent(p.left),
        right: percent(p.right),
        top: percent(p.top),
        bottom: percent(p.bottom),
        padding: `${percent(p.padding)} ${percent(p.padding * 1.4)}`,
        "font-size": `${Math.round(fontPx * p.scale)}px`,
      }) + rule(entrySelector, { "margin-bottom": `${p.gap}em` }),
  };
})();
