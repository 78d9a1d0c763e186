#include "support/scenario.hpp"

#include <boost/json/serialize.hpp>

namespace tds::testing {
namespace {

void append_escaped(std::string& out, const std::string& part) {
  for (const char c : part) {
    if (c == '#')
      out += "#22";
    else if (c == ':')
      out += "#3A";
    else
      out += c;
  }
}

}  // namespace

std::string SimWindow::identifier() const {
  std::string id;
  append_escaped(id, title);
  id += ':';
  append_escaped(id, window_class);
  id += ':';
  append_escaped(id, program);
  return id;
}

std::string scenario_json(const std::vector<SimWindow>& windows, boost::json::object extra) {
  boost::json::array list;
  for (const auto& w : windows) {
    boost::json::object o{
        {"title", w.title},
        {"class", w.window_class},
        {"program", w.program},
        {"appear", w.appear},
        {"lists", boost::json::array(w.lists.begin(), w.lists.end())},
        {"visible_to", boost::json::array(w.visible_to.begin(), w.visible_to.end())},
        {"content", w.content}};
    if (w.disappear) o["disappear"] = *w.disappear;
    if (w.size) o["size"] = {w.size->first, w.size->second};
    list.push_back(std::move(o));
  }
  extra["windows"] = std::move(list);
  return boost::json::serialize(extra);
}

}  // namespace tds::testing
