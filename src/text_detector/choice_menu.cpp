#include "text_detector/choice_menu.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tds {
namespace {

/// The smaller of two buttons' widths, and of their heights, over the larger: the model's boxes of
/// one menu's buttons differ by up to a third (one holds two lines, its box strays from the rim).
constexpr double LIKE_SIZE = 0.6;
/// Share of the narrower button's width that the wider one covers across.
constexpr double ACROSS_OVERLAP = 0.8;
/// The gap between two buttons, from a slight overlap of their boxes to the lower one's height.
constexpr double MIN_GAP = -0.1;
constexpr double MAX_GAP = 1.0;
/// Largest gap less smallest, over the column's mean button height.
constexpr double GAP_SPREAD = 0.25;
/// Each button's centre lies within this share of the picture's width of its middle: the model's
/// boxes of centred buttons stray by up to 6 %; two panels stacked off the middle, as a scene
/// may place them, reach 8 % and more.
constexpr double CENTRE_REACH = 0.07;

double ratio(double a, double b) {
  return std::min(a, b) / std::max(a, b);
}

double gap(const Rect& above, const Rect& below) {
  return below.y - above.y2;
}

/// `below` is the next button under `above`.
bool next_in_column(const Rect& above, const Rect& below) {
  const double narrower = std::min(above.w, below.w);
  const double across = std::min(above.x2, below.x2) - std::max(above.x, below.x);
  const double lower = std::min(above.h, below.h);
  return ratio(above.w, below.w) >= LIKE_SIZE && ratio(above.h, below.h) >= LIKE_SIZE &&
         across >= ACROSS_OVERLAP * narrower && gap(above, below) >= MIN_GAP * lower &&
         gap(above, below) <= MAX_GAP * lower;
}

bool is_menu(const std::vector<Rect>& buttons, const std::vector<std::size_t>& column) {
  if (column.size() < 2) return false;
  double least = INFINITY, most = -INFINITY, heights = 0;
  for (std::size_t k = 0; k < column.size(); ++k) {
    const Rect& b = buttons[column[k]];
    heights += b.h;
    if (std::abs(b.x + b.w / 2 - IMGSZ / 2.0) > CENTRE_REACH * IMGSZ) return false;
    if (k == 0) continue;
    const double g = gap(buttons[column[k - 1]], b);
    least = std::min(least, g);
    most = std::max(most, g);
  }
  return most - least <= GAP_SPREAD * heights / static_cast<double>(column.size());
}

}  // namespace

std::vector<std::size_t> choice_menu(const std::vector<Rect>& buttons) {
  std::vector<std::size_t> order(buttons.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buttons[a].y < buttons[b].y; });
  std::vector<std::vector<std::size_t>> columns;
  for (const std::size_t i : order) {
    const auto joins = [&](const std::vector<std::size_t>& column) {
      return next_in_column(buttons[column.back()], buttons[i]);
    };
    if (auto column = std::find_if(columns.begin(), columns.end(), joins); column != columns.end())
      column->push_back(i);
    else
      columns.push_back({i});
  }
  std::vector<std::size_t> menu;
  for (const auto& column : columns)
    if (is_menu(buttons, column)) menu.insert(menu.end(), column.begin(), column.end());
  std::sort(menu.begin(), menu.end());
  return menu;
}

}  // namespace tds
