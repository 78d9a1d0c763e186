// Plays the recorder's plan (window.tdsPlan, tools/web_vn/plan.py) in NarraLeaf-React: its story,
// scenes, characters, NVL blocks and menus, with the engine's own typing, auto-forward and name
// tags in a dialog of our look. The elements the recorder reports carry data-tds-* attributes.
import React, { useEffect, useRef } from "react";
import { createRoot } from "react-dom/client";
import {
  Character,
  Control,
  Dialog,
  Game,
  GameMenu,
  GameProviders,
  Item,
  Menu,
  Nametag,
  NvlContainer,
  NvlDialogList,
  Pause,
  Player,
  Scene,
  Script,
  Sentence,
  Story,
  Texts,
  useDialog,
} from "narraleaf-react";
import "./looks.css";

const plan = window.tdsPlan;
// NarraLeaf's sentences take no markup for readings: a ruby word shows its base text only.
const plain = (text) => text.replace(/\{([^|}]*)\|[^}]*\}/g, "$1");
const INSTANT_CPS = 100000;
const AUTO_FORWARD_MS = 800;

const game = new Game({
  width: 1920,
  height: 1080,
  dialogWidth: 1920,
  dialogHeight: 1080,
  autoForwardDelay: AUTO_FORWARD_MS,
  fontFamily: plan.script === "cjk" ? "'Noto Sans CJK JP', sans-serif" : "'DejaVu Sans', sans-serif",
  dialog: Say,
  menu: Choices,
  nvlDialog: NvlPage,
  app: { logger: false },
});
game.preference.setPreference("autoForward", true);

// When the box last left the screen: a box that comes back after a while fades in, still empty.
let boxLeft = 0;

function Say() {
  const { done, text, isNarrator } = useDialog();
  const fresh = useRef(performance.now() - boxLeft > 150);
  useEffect(() => () => void (boxLeft = performance.now()), []);
  return (
    <Dialog className={`tds-box ${plan.look}${fresh.current ? " tds-fade" : ""}`} data-tds-box="dialogue">
      {!isNarrator && <Nametag className="tds-plate" data-tds-box="namebox" />}
      <Texts className="tds-text" data-tds-text="dialogue" data-tds-full={text} />
      {done && text && <div className="tds-ctc" />}
    </Dialog>
  );
}

function Choices({ items }) {
  return (
    <GameMenu className={`tds-menu ${plan.look}`}>
      {items.map((i) => (
        <div key={i} className="tds-choice" data-tds-box="choice">
          <Item bindKey={String(i)} />
        </div>
      ))}
    </GameMenu>
  );
}

function NvlPage() {
  return (
    <NvlContainer className={`tds-nvl ${plan.look}`}>
      <div className="tds-nvl-page" data-tds-box="dialogue">
        <NvlDialogList
          renderDialogItem={({ entry, nametag, texts }) => (
            <div className="tds-nvl-entry" data-tds-text="dialogue" data-tds-full={plain(entry.text)}>
              {entry.character?.name ? <span className="tds-nvl-name">{nametag}</span> : null}
              {texts}
            </div>
          )}
        />
      </div>
    </NvlContainer>
  );
}

const characters = new Map();
const narrator = new Character(null);
const speaker = (name) => {
  if (!name) return narrator;
  if (!characters.has(name)) characters.set(name, new Character(name));
  return characters.get(name);
};

// One line: its typing speed, then the text (after a moment in a box that has just faded in),
// held for the rest of its hold time once typed.
function say(line, first) {
  const words = [];
  if (first) words.push(Pause.wait(450));
  words.push(plain(line.text));
  const rest = line.hold * 1000 - AUTO_FORWARD_MS;
  if (rest > 50) words.push(Pause.wait(rest));
  return [
    new Script(() => game.preference.setPreference("cps", line.cps || INSTANT_CPS)),
    speaker(line.who).say(new Sentence(words)),
  ];
}

// a training plan's varied menus and NVL pages (varied.js)
const restyle = (css) => new Script(() => window.tdsVaried.apply(css));

const scenes = plan.scenes.map((s, i) => new Scene(`scene ${i}`, { background: s.background }));
plan.scenes.forEach((s, i) => {
  const actions = [Control.sleep(s.pause * 1000)];
  const lines = s.lines.flatMap((line, j) => say(line, j === 0));
  if (s.page) actions.push(restyle(window.tdsVaried.page(".tds-nvl-page", ".tds-nvl-entry", 40, s.page)));
  actions.push(...(s.nvl ? [scenes[i].nvl(lines)] : lines));
  if (s.menu) {
    if (s.menu_style) actions.push(restyle(window.tdsVaried.menu(".tds-choice", s.menu_style, "%")));
    let menu = Menu.prompt(null);
    for (const choice of s.menu) menu = menu.choose(choice, []);
    actions.push(menu);
  }
  if (s.empty_hold) actions.push(narrator.say(new Sentence([Pause.wait(s.empty_hold * 1000)])));
  if (i + 1 < scenes.length) actions.push(scenes[i].jumpTo(scenes[i + 1]));
  else actions.push(Control.sleep(1000), new Script(() => void (window.tdsEnded = true)));
  scenes[i].action(actions);
});
const story = new Story("tds");
story.entry(scenes[0]);

createRoot(document.getElementById("root")).render(
  <GameProviders game={game}>
    <Player story={story} width="100vw" height="100vh" onReady={({ liveGame }) => liveGame.newGame()} />
  </GameProviders>,
);
