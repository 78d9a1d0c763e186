// Plays the recorder's plan (window.tdsPlan, tools/web_vn/plan.py) in Monogatari: its script,
// characters, scenes, NVL mode, choices and type-writer, with our look. A player who reads each
// line for its hold time and then clicks on is played by `advance`; the elements that the recorder
// reports are marked through window.tdsMarks (reporter.js).
"use strict";
(() => {
  const plan = window.tdsPlan;
  // the type-writer waits speed to 1.5 speed milliseconds a character
  const textSpeed = (cps) => (cps ? Math.round(1000 / (1.25 * cps)) : 0);
  const html = (text) => text.replace(/\{([^|}]*)\|([^}]*)\}/g, "<ruby>$1<rt>$2</rt></ruby>");

  window.tdsMarks = [
    { selector: "text-box", box: "dialogue" },
    { selector: "text-box [data-ui='who']", box: "namebox" },
    { selector: "text-box:not([mode='nvl']) [data-ui='say']", text: "dialogue" },
    { selector: "text-box[mode='nvl'] [data-spoke]", text: "dialogue" },
    { selector: "choice-container button", box: "choice" },
  ];

  monogatari.settings({
    Name: "tds",
    Label: "Start",
    MultiLanguage: false,
    LanguageSelectionScreen: false,
    ShowMainScreen: false,
    Preload: false,
    ServiceWorkers: false,
    AutoSave: 0,
    Screenshots: false,
    AspectRatio: "16:9",
    Storage: { Adapter: "LocalStorage", Store: "tds", Endpoint: "" },
    // scene pictures are absolute paths: file:/ + "/" + "" + "/" + path
    AssetsPath: { root: "file:/", scenes: "" },
  });

  const characters = {};
  const ids = new Map();
  const idOf = (name, nvl) => {
    if (!name) return nvl ? "nvl" : "narrator";
    if (!ids.has(name)) ids.set(name, `c${ids.size}`);
    const id = ids.get(name) + (nvl ? "n" : "");
    characters[id] = { name, nvl };
    return id;
  };

  const scenes = {};
  let hold = null; // seconds the current line stays once typed; null between lines
  const line = (l, nvl) => [
    {
      Function: {
        Apply: () => {
          monogatari.preference("TextSpeed", textSpeed(l.cps));
          monogatari.global("finished_typing", false);
          hold = l.hold;
          return true;
        },
        Reverse: () => true,
      },
    },
    `${idOf(l.who, nvl)} ${html(l.text)}`,
  ];

  // a training plan's varied menus and NVL pages (varied.js)
  const restyle = (css) => ({
    Function: { Apply: () => (tdsVaried.apply(css), true), Reverse: () => true },
  });

  const script = [];
  plan.scenes.forEach((s, i) => {
    scenes[`s${i}`] = s.background.replace(/^file:\/\//, "").slice(1).replace(/ /g, "%20");
    script.push("hide textbox", `show scene s${i} with fadeIn`, `wait ${Math.round(s.pause * 1000)}`);
    const page = "text-box[mode='nvl']";
    if (s.page) script.push(restyle(tdsVaried.page(page, `${page} [data-spoke]`, 27, s.page)));
    script.push("show textbox", "wait 450");
    for (const l of s.lines) script.push(...line(l, s.nvl));
    if (s.menu) {
      if (s.menu_style) script.push(restyle(tdsVaried.menu("choice-container button", s.menu_style, "vw")));
      const choice = {};
      s.menu.forEach((text, k) => (choice[`o${k}`] = { Text: text, Do: "next" }));
      script.push({ Choice: choice });
    }
    script.push("clear");
    if (s.empty_hold) script.push(`wait ${Math.round(s.empty_hold * 1000)}`);
  });
  script.push("hide textbox", "wait 1000", {
    Function: { Apply: () => ((window.tdsEnded = true), true), Reverse: () => true },
  }, "wait 600000");

  monogatari.assets("scenes", scenes);
  monogatari.characters(characters);
  monogatari.script({ Start: script });

  // The player: once a line is typed, waits its hold time (the click-wait indicator blinks), then
  // clicks on.
  function advance() {
    const box = document.querySelector("text-box");
    if (hold !== null && monogatari.global("finished_typing") === true) {
      const seconds = hold;
      hold = null;
      box?.classList.add("tds-waiting");
      setTimeout(() => {
        box?.classList.remove("tds-waiting");
        monogatari.proceed({ userInitiated: false, skip: false, autoPlay: true });
      }, seconds * 1000);
    }
    setTimeout(advance, 30);
  }

  Monogatari.$_ready(() => {
    document.body.classList.add(plan.look);
    monogatari.init("#monogatari").then(advance);
  });
})();
