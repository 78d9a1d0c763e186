/*
 * Draws pseudo-random words, names and headings from fixed tables and shapes them into running
 * text. next_token hands out one piece at a time and reports through its flag whether the next
 * piece opens a sentence; the caller joins the pieces, measures them and passes the last line to
 * close_sentence. next_token, name and heading share one generator, so the order of these calls
 * decides the text that a given seed yields. The language set at construction selects both the
 * tables and the punctuation.
 */
#include "text_source.hpp"

#include <string_view>
#include <vector>

#include "common/utf8.hpp"

namespace obs_sim {

namespace {

const std::vector<std::string_view> WORDS = {
    "the",       "a",         "and",        "to",         "of",        "in",         "you",
    "I",         "it",        "that",       "was",        "is",        "we",         "he",
    "she",       "they",      "this",       "not",        "but",       "what",       "all",
    "were",      "when",      "there",      "can",        "an",        "your",       "which",
    "their",     "said",      "if",         "will",       "each",      "about",      "how",
    "up",        "out",       "them",       "then",       "many",      "some",       "so",
    "these",     "would",     "other",      "into",       "has",       "more",       "her",
    "two",       "like",      "him",        "see",        "time",      "could",      "no",
    "make",      "than",      "first",      "been",       "its",       "who",        "now",
    "people",    "my",        "made",       "over",       "did",       "down",       "only",
    "way",       "find",      "use",        "may",        "water",     "long",       "little",
    "very",      "after",     "words",      "called",     "just",      "where",      "most",
    "know",      "get",       "through",    "back",       "much",      "before",     "go",
    "good",      "new",       "write",      "our",        "used",      "me",         "man",
    "too",       "any",       "day",        "same",       "right",     "look",       "think",
    "also",      "around",    "another",    "came",       "come",      "work",       "three",
    "word",      "must",      "because",    "does",       "part",      "even",       "place",
    "well",      "such",      "here",       "take",       "why",       "help",       "put",
    "different", "away",      "again",      "off",        "went",      "old",        "number",
    "great",     "tell",      "men",        "say",        "small",     "every",      "found",
    "still",     "between",   "name",       "should",     "home",      "big",        "give",
    "air",       "line",      "set",        "own",        "under",     "read",       "last",
    "never",     "us",        "left",       "end",        "along",     "while",      "might",
    "next",      "sound",     "below",      "saw",        "something", "thought",    "both",
    "few",       "those",     "always",     "looked",     "show",      "large",      "often",
    "together",  "asked",     "house",      "don't",      "world",     "going",      "want",
    "school",    "important", "until",      "form",       "food",      "keep",       "children",
    "feet",      "land",      "side",       "without",    "boy",       "once",       "animals",
    "life",      "enough",    "took",       "sometimes",  "four",      "head",       "above",
    "kind",      "began",     "almost",     "live",       "page",      "got",        "earth",
    "need",      "far",       "hand",       "high",       "year",      "mother",     "light",
    "parts",     "country",   "father",     "let",        "night",     "following",  "picture",
    "being",     "study",     "second",     "eyes",       "soon",      "times",      "story",
    "boys",      "since",     "white",      "days",       "ever",      "paper",      "hard",
    "near",      "sentence",  "better",     "best",       "across",    "during",     "today",
    "others",    "however",   "sure",       "means",      "knew",      "it's",       "try",
    "told",      "young",     "miles",      "sun",        "ways",      "thing",      "whole",
    "hear",      "example",   "heard",      "several",    "change",    "answer",     "room",
    "sea",       "against",   "top",        "turned",     "learn",     "point",      "city",
    "play",      "toward",    "five",       "using",      "himself",   "usually",    "money",
    "seen",      "didn't",    "car",        "morning",    "I'm",       "body",       "upon",
    "family",    "later",     "turn",       "move",       "face",      "door",       "cut",
    "done",      "group",     "true",       "half",       "red",       "fish",       "plants",
    "living",    "black",     "eat",        "short",      "United",    "run",        "book",
    "gave",      "order",     "open",       "ground",     "cold",      "really",     "table",
    "remember",  "tree",      "course",     "front",      "American",  "space",      "inside",
    "ago",       "sad",       "early",      "I'll",       "learned",   "brought",    "close",
    "nothing",   "though",    "idea",       "before",     "lived",     "became",     "add",
    "become",    "grow",      "draw",       "yet",        "less",      "wind",       "behind",
    "cannot",    "letter",    "among",      "able",       "dog",       "shown",      "mean",
    "English",   "rest",      "perhaps",    "certain",    "six",       "feel",       "fire",
    "ready",     "green",     "yes",        "built",      "special",   "ran",        "full",
    "town",      "complete",  "oh",         "person",     "hot",       "anything",   "hold",
    "state",     "list",      "stood",      "hundred",    "ten",       "fast",       "felt",
    "kept",      "notice",    "can't",      "strong",     "voice",     "probably",   "area",
    "horse",     "matter",    "stand",      "box",        "start",     "that's",     "class",
    "piece",     "surface",   "river",      "common",     "stop",      "am",         "talk",
    "whether",   "fine",      "round",      "dark",       "past",      "ball",       "girl",
    "road",      "blue",      "instead",    "either",     "held",      "already",    "warm",
    "gone",      "finally",   "summer",     "understand", "moon",      "animal",     "mind",
    "outside",   "power",     "problem",    "longer",     "winter",    "deep",       "heavy",
    "carefully", "follow",    "beautiful",  "everyone",   "leave",     "everything", "game",
    "system",    "bring",     "watch",      "shell",      "dry",       "within",     "floor",
    "ice",       "ship",      "themselves", "begin",      "fact",      "third",      "quite",
    "carry",     "distance",  "although",   "sat",        "possible",  "heart",      "real",
    "simple",    "snow",      "rain",       "suddenly",   "easy",      "leaves",     "lay",
    "size",      "wild",      "weather",    "miss",       "pattern",   "sky",        "walked",
    "main",      "someone",   "center",     "field",      "stay",      "itself",     "boat",
    "question",  "wide",      "least",      "tiny",       "hour",      "happened",   "foot",
    "care",      "low",       "else",       "gold",       "build",     "glass",      "rock",
    "tall",      "alone",     "bottom",     "check",      "reading",   "fall",       "poor",
    "map",       "friend",    "language",   "job",        "music",     "buy",        "window",
    "mark",      "heat",      "grew",       "listen",     "ask",       "single",     "clear",
    "wall",      "forest",    "promise",    "tomorrow",   "secret",    "castle",     "sword",
    "festival",  "train",     "station",    "letter",     "garden",    "lantern",    "shrine",
    "library",   "summer",    "memory",
};

// An entry goes whole on the name plate, whose width is measured from it, so a long entry makes a
// wide plate and can make its placement fail.
const std::vector<std::string_view> NAMES = {
    "Alice",  "Haruka",     "Ren",     "Yuki",    "Kaito", "Sakura", "Marcus",  "Elena",
    "Sora",   "Mei",        "Takeshi", "Lina",    "Noah",  "Aoi",    "Hikari",  "Daniel",
    "Rin",    "Kenji",      "Nanami",  "Oliver",  "Chloe", "Misaki", "Teacher", "Narrator",
    "???",    "Shopkeeper", "Captain", "Grandma", "Akira", "Emma",   "Rei",     "Jun",
    "Sophie", "Hana",       "Leo",     "Mio",     "Yuna",  "Ryo",
};

// Entries can hold spaces, as in "Map of the Town", because a heading takes a line of its own and
// isn't broken. make_panel leaves out a heading that is wider than the panel's text area, so long
// entries show up less often in narrow panels.
const std::vector<std::string_view> HEADINGS = {
    "Potion",      "Old Key",  "Bronze Sword", "Map of the Town", "Letter",     "Lantern",
    "Silver Ring", "Notebook", "Train Ticket", "Quest",           "Location",   "Objective",
    "Hint",        "Skill",    "Status",       "Festival Mask",   "Photograph", "Music Box",
    "Herb",        "Umbrella", "Chapter 3",    "Day 12",
};

// Pieces are set one after another without spaces, and fill_lines may split them between two
// characters, so an entry can begin on one line and end on the next. They hold no punctuation,
// which next_token adds. "待って" is listed twice and so holds two slots.
const std::vector<std::string_view> PHRASES = {
    "今日は",       "とても",     "いい天気",   "ですね",     "わたしは",       "あなたの",
    "ことを",       "ずっと",     "待って",     "いました",   "学校の",         "帰りに",
    "駅前の",       "本屋さんで", "新しい",     "小説を",     "見つけた",       "んだ",
    "どうして",     "そんな",     "顔を",       "しているの", "大丈夫",         "だよ",
    "心配しないで", "明日も",     "一緒に",     "行こう",     "夏祭りの",       "花火が",
    "きれいだった", "先生が",     "呼んで",     "いたよ",     "ちょっと",       "待って",
    "くれる",       "この道を",   "まっすぐ",   "進むと",     "古い",           "神社が",
    "あります",     "雨が",       "降りそう",   "だから",     "傘を",           "持って",
    "いって",       "ありがとう", "ございます", "本当に",     "うれしい",       "それは",
    "秘密",         "です",       "昔の",       "思い出が",   "よみがえる",     "窓の外",
    "には",         "桜の",       "花びらが",   "舞っていた", "彼女は",         "静かに",
    "笑った",       "約束",       "したよね",   "忘れないで", "ここから",       "始まる",
    "物語",         "名前を",     "教えて",     "もう一度",   "会いたい",       "夜空の",
    "星を",         "見上げた",   "勇者よ",     "この剣を",   "受け取るがよい", "図書館で",
    "勉強",         "しよう",     "カフェ",     "コーヒー",   "電車が",         "遅れて",
    "いる",         "みたい",     "ゲーム",     "クリア",     "おめでとう",
};

// The entry of question marks is full-width here, as Japanese text sets it, while NAMES has the
// ASCII form; the two are different code points and so need different glyphs.
const std::vector<std::string_view> JAPANESE_NAMES = {
    "春香", "蓮",     "雪",     "海斗", "さくら", "美緒", "先生",         "ナレーター", "？？？",
    "店主", "あおい", "ひかり", "健二", "七海",   "玲",   "おばあちゃん", "隊長",       "ユウ",
};

// Needs the same element type as HEADINGS: heading() chooses between the two in one conditional
// expression, which then refers to the chosen table without copying it.
const std::vector<std::string_view> JAPANESE_HEADINGS = {
    "回復薬", "古い鍵", "青銅の剣", "町の地図", "手紙",   "提灯", "銀の指輪",   "ヒント",
    "目的",   "場所",   "第三章",   "十二日目", "お守り", "写真", "オルゴール",
};

std::u32string capitalized(std::string_view word) {
  std::u32string out = tds::utf8_decode(word);
  if (!out.empty() && out[0] >= U'a' && out[0] <= U'z') out[0] = out[0] - U'a' + U'A';
  return out;
}

}  // namespace

// `sentence_start` is read and then overwritten: the caller passes the same variable back for the
// next token and sets it to true for fresh text. Japanese has no capitals, so that branch ignores
// the incoming value but still updates it.
std::u32string TextSource::next_token(bool& sentence_start) {
  if (language_ == Language::JAPANESE) {
    std::u32string token = tds::utf8_decode(random_.pick(PHRASES));
    // One draw picks the ending by bands: below 0.12 a sentence end, up to 0.3 a comma, up to 0.33
    // corner quotes, otherwise nothing. For example, 0.25 turns "雨が" into "雨が、".
    const double r = random_.uniform();
    // Uses the same bound as the branch below; if the two differed, the flag would no longer agree
    // with the mark added. Within that band, 0.7 of the tokens take "。" and the other 0.3 is split
    // evenly, about 0.15 each, between "！" and "？".
    sentence_start = r < 0.12;
    if (r < 0.12)
      token += random_.chance(0.7) ? U"。" : random_.chance(0.5) ? U"！" : U"？";
    else if (r < 0.3)
      token += U"、";
    else if (r < 0.33)
      token = U"「" + token + U"」";
    return token;
  }
  // The flag has to be read here, before it is overwritten for the following token.
  std::u32string token =
      sentence_start ? capitalized(random_.pick(WORDS)) : tds::utf8_decode(random_.pick(WORDS));
  // The bounds are cumulative, so the bands are 0.09 wide for a full stop, 0.02 each for "!" and
  // "?", 0.01 for an ellipsis and 0.08 for a comma. A draw of 0.12 makes "water" into "water?";
  // from 0.22 on the word stays bare.
  const double r = random_.uniform();
  // 0.14 is the top of the ellipsis band, the last one that ends a sentence. Commas lie above it,
  // so the word after a comma isn't capitalized. Moving one of these two bounds means moving the
  // other.
  sentence_start = r < 0.14;
  if (r < 0.09)
    token += U'.';
  else if (r < 0.11)
    token += U'!';
  else if (r < 0.13)
    token += U'?';
  else if (r < 0.14)
    token += U"...";
  else if (r < 0.22)
    token += U',';
  return token;
}

// Looks at just the last character, so it works for a whole line as well as for one token;
// fill_lines passes its last line. It draws nothing from the generator. The result can be one
// character longer, so a caller with a width limit has to measure it again.
std::u32string TextSource::close_sentence(std::u32string token) const {
  // back() on an empty string is undefined, so this check comes first.
  if (token.empty()) return token;
  const char32_t last = token.back();
  if (language_ == Language::JAPANESE) {
    // A trailing comma is replaced, not followed by a second mark: "雨が、" becomes "雨が。". A closing
    // quote counts as an ending, so a quoted phrase gets no full stop.
    if (last == U'、')
      token.back() = U'。';
    else if (last != U'。' && last != U'！' && last != U'？' && last != U'」')
      token += U'。';
    return token;
  }
  // "so," and "so" both become "so.". An ellipsis already ends in a full stop and stays as it is.
  if (last == U',')
    token.back() = U'.';
  else if (last != U'.' && last != U'!' && last != U'?')
    token += U'.';
  return token;
}

// Advances the shared generator, so text asked for after a name comes from a later point of the
// sequence than text asked for first.
std::u32string TextSource::name() {
  return tds::utf8_decode(random_.pick(language_ == Language::JAPANESE ? JAPANESE_NAMES : NAMES));
}

// Adds no punctuation and touches no sentence flag, so text that follows a heading can start
// afresh with a capital.
std::u32string TextSource::heading() {
  return tds::utf8_decode(
      random_.pick(language_ == Language::JAPANESE ? JAPANESE_HEADINGS : HEADINGS));
}

}  // namespace obs_sim
