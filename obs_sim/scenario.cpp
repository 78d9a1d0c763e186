/*
 * Turns a JSON scenario document into a Scenario, rejecting unknown keys and wrong types in the
 * objects it interprets. parse_scenario hands each section to its own parser. These check values
 * with the as_* helpers and pass a `where` path down, so that an error can name the exact field.
 * An absent optional key leaves the struct's initializer in force. load_scenario and
 * default_scenario both end in parse_scenario, so a file and the built-in text meet the same
 * checks.
 */
#include "scenario.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace obs_sim {
namespace {

namespace json = boost::json;

// Since it can't return, a helper can use its value straight after the check. A number as the
// first window's title gives "scenario: windows[0].title: must be a string".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::invalid_argument("scenario: " + where + ": " + what);
}

// Makes a misspelt key an error. Without this the if_contains lookups would miss it and the
// default would apply unnoticed.
void check_keys(const json::object& object, const std::string& where,
                std::initializer_list<std::string_view> known) {
  for (const auto& member : object) {
    if (std::find(known.begin(), known.end(), member.key()) == known.end())
      fail(where, "unknown key \"" + std::string(member.key()) + "\"");
  }
}

// The result refers into `v`, so it is valid only while the document lives; callers copy whatever
// the Scenario keeps.
const json::object& as_object(const json::value& v, const std::string& where) {
  if (!v.is_object()) fail(where, "must be an object");
  return v.get_object();
}

const json::array& as_array(const json::value& v, const std::string& where) {
  if (!v.is_array()) fail(where, "must be an array");
  return v.get_array();
}

std::string as_string(const json::value& v, const std::string& where) {
  if (!v.is_string()) fail(where, "must be a string");
  return std::string(v.get_string());
}

// Integers count as numbers too, so 2 and 2.0 give the same time.
double as_number(const json::value& v, const std::string& where) {
  if (!v.is_number()) fail(where, "must be a number");
  return v.to_number<double>();
}

// Goes by how the number is held, not by its value: 3 passes, while 3.0 is a double and fails.
// Zero passes.
std::int64_t as_count(const json::value& v, const std::string& where) {
  if (!v.is_int64() && !v.is_uint64()) fail(where, "must be a whole number");
  const auto n = v.to_number<std::int64_t>();
  if (n < 0) fail(where, "must not be negative");
  return n;
}

bool is_window_list(std::string_view name) {
  return name == WINDOW_LIST_10 || name == WINDOW_LIST_GAME;
}

// A capture's name, or {"capture": name, "from": t, "until": t}.
Visibility parse_visibility(const json::value& v, const std::string& where) {
  // `name` points at the value that holds the capture's name: `v` itself in the short form, its
  // "capture" member in the long one. `times` stays null in the short form, which therefore keeps
  // the default span from 0 to infinity.
  const json::value* name = &v;
  const json::object* times = nullptr;
  if (v.is_object()) {
    times = &v.get_object();
    check_keys(*times, where, {"capture", "from", "until"});
    name = times->if_contains("capture");
    if (name == nullptr) fail(where, "missing \"capture\"");
  }
  const auto text = as_string(*name, where);
  const auto method = capture_method_from_name(text);
  if (!method) fail(where, "unknown capture \"" + text + "\"");
  Visibility visibility{*method};
  if (times != nullptr) {
    if (const auto* from = times->if_contains("from"))
      visibility.from = as_number(*from, where + ".from");
    if (const auto* until = times->if_contains("until"))
      visibility.until = as_number(*until, where + ".until");
    // Tested once both keys are read, so that a bound given alone is compared with the other's
    // default: an "until" of 0 fails because `from` is 0. Equal bounds fail as well, since `until`
    // is exclusive and the span would be empty.
    if (visibility.until <= visibility.from) fail(where, "\"until\" must come after \"from\"");
  }
  return visibility;
}

// Builds one window from its object; `where` is its place in the document, such as "windows[2]".
// Title, class, program and content are required, and the rest keep their defaults.
ScriptedWindow parse_window(const json::value& v, const std::string& where) {
  const auto& o = as_object(v, where);
  check_keys(o, where,
             {"title", "class", "program", "appear", "disappear", "lists", "visible_to", "size",
              "content"});
  ScriptedWindow w;
  // Names the missing key here, before the at() calls below, whose own exception wouldn't say
  // which window is at fault.
  for (const char* key : {"title", "class", "program", "content"})
    if (!o.contains(key)) fail(where, std::string("missing \"") + key + "\"");
  w.title = as_string(o.at("title"), where + ".title");
  w.window_class = as_string(o.at("class"), where + ".class");
  w.program = as_string(o.at("program"), where + ".program");
  if (const auto* a = o.if_contains("appear")) w.appear = as_number(*a, where + ".appear");
  if (const auto* d = o.if_contains("disappear")) w.disappear = as_number(*d, where + ".disappear");
  // Runs even if just one of the two is given: with no "appear", a "disappear" of 0 fails against
  // the default 0. With no "disappear" the end is infinite and the test passes.
  if (w.disappear <= w.appear) fail(where, "\"disappear\" must come after \"appear\"");
  if (const auto* lists = o.if_contains("lists")) {
    // Order and repeats are kept on purpose, because a name given twice lists the window twice.
    for (const auto& item : as_array(*lists, where + ".lists")) {
      auto name = as_string(item, where + ".lists[]");
      if (!is_window_list(name)) fail(where + ".lists", "unknown window list \"" + name + "\"");
      w.lists.push_back(std::move(name));
    }
  }
  if (const auto* visible = o.if_contains("visible_to")) {
    for (const auto& item : as_array(*visible, where + ".visible_to"))
      w.visible_to.push_back(parse_visibility(item, where + ".visible_to[]"));
  }
  if (const auto* size = o.if_contains("size")) {
    const auto& a = as_array(*size, where + ".size");
    if (a.size() != 2) fail(where + ".size", "must be [width, height]");
    const auto width = as_count(a[0], where + ".size[0]");
    const auto height = as_count(a[1], where + ".size[1]");
    // Compared as 64-bit counts before the casts to int below, so a huge number is refused and
    // can't be cut down to a plausible size. Both 1 and 8192 are accepted.
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
      fail(where + ".size", "must lie within 1..8192");
    w.size = cv::Size(static_cast<int>(width), static_cast<int>(height));
  }
  // Copies the object, so the window doesn't depend on the document afterwards. Its keys aren't
  // checked here, just that it is an object.
  w.content = as_object(o.at("content"), where + ".content");
  return w;
}

// Flattens the object of lists into one vector, where each item carries the name of its list.
// Items of one list stay in document order.
void parse_extra_items(const json::value& v, Scenario& scenario) {
  const std::string where = "extra_list_items";
  for (const auto& [list, items] : as_object(v, where)) {
    const std::string list_where = where + "." + std::string(list);
    if (!is_window_list(list)) fail(where, "unknown window list \"" + std::string(list) + "\"");
    for (const auto& item_value : as_array(items, list_where)) {
      const auto& item = as_object(item_value, list_where + "[]");
      check_keys(item, list_where + "[]", {"itemName", "itemValue", "itemEnabled", "at"});
      ExtraListItem extra;
      extra.list = std::string(list);
      // No field is required: an empty object gives an enabled item with empty name and value,
      // placed at the end.
      if (const auto* name = item.if_contains("itemName"))
        extra.name = as_string(*name, list_where + "[].itemName");
      if (const auto* value = item.if_contains("itemValue"))
        extra.value = as_string(*value, list_where + "[].itemValue");
      if (const auto* enabled = item.if_contains("itemEnabled")) {
        if (!enabled->is_bool()) fail(list_where + "[].itemEnabled", "must be true or false");
        extra.enabled = enabled->get_bool();
      }
      // Only the sign and type are checked here; the length of the list isn't known yet, so a
      // position may lie beyond its end.
      if (const auto* at = item.if_contains("at"))
        extra.at = static_cast<std::size_t>(as_count(*at, list_where + "[].at"));
      scenario.extra_list_items.push_back(std::move(extra));
    }
  }
}

// An absent count leaves its optional empty, which is not the same as a count of 0. Several faults
// may be set together, as nothing here makes them exclude each other.
void parse_faults(const json::value& v, Faults& faults) {
  const auto& o = as_object(v, "faults");
  check_keys(o, "faults",
             {"garbage_after", "close_after", "hang_after", "late_answer", "late_answer_seconds",
              "late_answer_type"});
  if (const auto* n = o.if_contains("garbage_after"))
    faults.garbage_after = as_count(*n, "faults.garbage_after");
  if (const auto* n = o.if_contains("close_after"))
    faults.close_after = as_count(*n, "faults.close_after");
  if (const auto* n = o.if_contains("hang_after"))
    faults.hang_after = as_count(*n, "faults.hang_after");
  if (const auto* n = o.if_contains("late_answer"))
    faults.late_answer = as_count(*n, "faults.late_answer");
  if (const auto* s = o.if_contains("late_answer_seconds")) {
    if (!s->is_number() || s->to_number<double>() < 0)
      throw std::runtime_error("faults.late_answer_seconds must be a number of seconds");
    faults.late_answer_seconds = s->to_number<double>();
  }
  if (const auto* t = o.if_contains("late_answer_type")) {
    if (!t->is_string()) throw std::runtime_error("faults.late_answer_type must be a request type");
    faults.late_answer_type = t->get_string();
  }
}

// Escaping '#' as well as ':' keeps the two apart: a colon becomes "#3A", while a literal "#3A"
// becomes "#223A".
void append_encoded(std::string& out, std::string_view part) {
  for (const char c : part) {
    if (c == '#')
      out += "#22";
    else if (c == ':')
      out += "#3A";
    else
      out += c;
  }
}

// The index goes into the path, so a bad second scene is reported as "scenes[1]". An empty array
// gives an empty vector.
std::vector<std::string> as_strings(const json::value& v, const std::string& where) {
  std::vector<std::string> strings;
  const auto& list = as_array(v, where);
  for (std::size_t i = 0; i < list.size(); ++i)
    strings.push_back(as_string(list[i], where + "[" + std::to_string(i) + "]"));
  return strings;
}

void parse_inputs(const json::value& v, SceneSetup& setup) {
  const auto& list = as_array(v, "inputs");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "inputs[" + std::to_string(i) + "]";
    const auto& o = as_object(list[i], where);
    check_keys(o, where, {"name", "kind", "scene"});
    if (!o.contains("name") || !o.contains("kind")) fail(where, "needs \"name\" and \"kind\"");
    StartInput input;
    input.name = as_string(o.at("name"), where + ".name");
    input.kind = as_string(o.at("kind"), where + ".kind");
    if (const auto* scene = o.if_contains("scene"))
      input.scene = as_string(*scene, where + ".scene");
    // The scene defaults to "Scene", and that name is checked too. If the document lists its
    // scenes as just "Main", an input without a "scene" key is refused.
    if (std::find(setup.scenes.begin(), setup.scenes.end(), input.scene) == setup.scenes.end())
      fail(where + ".scene", "no scene \"" + input.scene + "\"");
    setup.inputs.push_back(std::move(input));
  }
}

}  // namespace

// Matches the exact spelling, case included; anything else gives nullopt, which parse_visibility
// turns into an error.
std::optional<CaptureMethod> capture_method_from_name(std::string_view name) {
  if (name == "window_capture_method_2") return CaptureMethod::WINDOW_CAPTURE_METHOD_2;
  if (name == "window_capture_method_1") return CaptureMethod::WINDOW_CAPTURE_METHOD_1;
  if (name == "game_capture") return CaptureMethod::GAME_CAPTURE;
  return std::nullopt;
}

// The separators are added unescaped, so exactly two bare colons remain. The parts "A: #1", "Edit"
// and "a.exe" give "A#3A #221:Edit:a.exe".
std::string window_identifier(std::string_view title, std::string_view window_class,
                              std::string_view program) {
  std::string id;
  append_encoded(id, title);
  id += ':';
  append_encoded(id, window_class);
  id += ':';
  append_encoded(id, program);
  return id;
}

// One matching entry is enough, so several spans for the same method add up. With spans 0 to 5 and
// 8 to 9, the window is seen at 4.9 and 8 but not at 5. An empty `visible_to` means no capture
// sees it. Whether the window exists at `t` is not considered; that is exists_at's part.
bool ScriptedWindow::seen_by(CaptureMethod method, double t) const {
  return std::any_of(visible_to.begin(), visible_to.end(), [&](const Visibility& v) {
    return v.method == method && t >= v.from && t < v.until;
  });
}

// Every key is optional, so an empty object gives a Scenario made of defaults.
Scenario parse_scenario(const json::value& document) {
  const auto& o = as_object(document, "document");
  check_keys(o, "document",
             {"startup_delay", "truth_log", "request_log", "windows", "extra_list_items", "faults",
              "scenes", "inputs", "input_kinds"});
  Scenario scenario;
  if (const auto* delay = o.if_contains("startup_delay")) {
    scenario.startup_delay = as_number(*delay, "startup_delay");
    if (scenario.startup_delay < 0) fail("startup_delay", "must not be negative");
  }
  if (const auto* path = o.if_contains("truth_log"))
    scenario.truth_log = as_string(*path, "truth_log");
  if (const auto* path = o.if_contains("request_log"))
    scenario.request_log = as_string(*path, "request_log");
  if (const auto* windows = o.if_contains("windows")) {
    const auto& list = as_array(*windows, "windows");
    for (std::size_t i = 0; i < list.size(); ++i)
      scenario.windows.push_back(parse_window(list[i], "windows[" + std::to_string(i) + "]"));
  }
  if (const auto* extras = o.if_contains("extra_list_items")) parse_extra_items(*extras, scenario);
  if (const auto* faults = o.if_contains("faults")) parse_faults(*faults, scenario.faults);
  // Must come before the inputs, which are checked against these names. The list replaces the
  // default "Scene" rather than adding to it.
  if (const auto* scenes = o.if_contains("scenes"))
    scenario.scene.scenes = as_strings(*scenes, "scenes");
  if (const auto* inputs = o.if_contains("inputs")) parse_inputs(*inputs, scenario.scene);
  if (const auto* kinds = o.if_contains("input_kinds"))
    scenario.scene.input_kinds = as_strings(*kinds, "input_kinds");
  return scenario;
}

Scenario load_scenario(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the scenario file " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  // The error_code overload reports bad JSON through `ec`, so the message can include the path. An
  // empty file also ends here, as incomplete JSON.
  const auto document = boost::json::parse(text.str(), ec);
  if (ec) throw std::runtime_error("scenario file " + path.string() + ": " + ec.message());
  try {
    return parse_scenario(document);
  } catch (const std::invalid_argument& e) {
    // Puts the path before the field's own message and changes the type to the one promised for
    // files, as in "a.json: scenario: windows[0].size: must be [width, height]".
    throw std::runtime_error(path.string() + ": " + e.what());
  }
}

Scenario default_scenario() {
  return parse_scenario(boost::json::parse(default_scenario_text()));
}

}  // namespace obs_sim
