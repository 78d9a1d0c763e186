/*
 * Turns window descriptions into the JSON text of an obs-sim scenario, and gets window identifiers
 * from obs-sim's own function rather than repeating its escaping rules.
 */
#include "support/scenario.hpp"

#include <boost/json/serialize.hpp>

#include "obs_sim/scenario.hpp"

namespace tds::testing {

std::string SimWindow::identifier() const {
  return obs_sim::window_identifier(title, window_class, program);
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
    // Absent values leave their member out altogether instead of writing null. A size of 640 and
    // 480 becomes [640,480].
    if (w.disappear) o["disappear"] = *w.disappear;
    if (w.size) o["size"] = {w.size->first, w.size->second};
    list.push_back(std::move(o));
  }
  // Replaces a "windows" member that `extra` may already have.
  extra["windows"] = std::move(list);
  return boost::json::serialize(extra);
}

}  // namespace tds::testing
