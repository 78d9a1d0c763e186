/*
 * Keeps the tracked objects of successive frames, ties text lines to the dialogue boxes around
 * them and picks out the boxes ready to be reported. Each update frame goes through set_objects,
 * which refreshes the map and rebuilds the children, and then through update, which reads those
 * children; observe may feed in passes between the two frames. Boxes carry their own counters and
 * mark from one update to the next, while reported_ remembers pictures across boxes, so that a box
 * under a new track id can still be recognised.
 */
#include "text_detector/tracking_collection.hpp"

#include <algorithm>

#include "text_detector/choice_menu.hpp"
#include "text_detector/runtime/class_names.hpp"

namespace tds {
namespace {

/// A line counts as inside a dialogue box when at least half of its own area lies in the box.
constexpr double CHILD_SHARE = 0.5;
/// Model pixels by which a settled box's region may reach beyond a reported region on each side
/// and still be covered by it: the model's boxes of one panel stray by a few pixels; a box grown
/// to take in more text reaches further, by a line's height or a glyph's width.
constexpr double REPORTED_REACH = 5;
/// Reported pictures kept at most: more boxes than a scene shows at once.
constexpr std::size_t MAX_REPORTED = 16;
/// Text lines that a choice button holds at most.
constexpr std::size_t MAX_BUTTON_LINES = 2;

template <class Pred>
std::vector<const TrackingObject*> select(const TrackingObjectMap& objects, Pred pred) {
  std::vector<const TrackingObject*> selected;
  for (const TrackingObject& obj : objects.values())
    if (pred(obj.class_name)) selected.push_back(&obj);
  return selected;
}

}  // namespace

bool lies_in(const Rect& line, const Rect& dialogue) {
  return line.intersection_percentage(dialogue) >= CHILD_SHARE;
}

TrackingObjectCollection::TrackingObjectCollection(int settle_updates)
    : settle_updates_(std::clamp(settle_updates, 1, MAX_SETTLE_UPDATES)) {}

void TrackingObjectCollection::set_object(TrackingObject obj) {
  if (TrackingObject* stored = objects.find(obj.oid)) {
    stored->update(obj.class_name, obj.rect);
  } else {
    // Read before the move, because the order in which the arguments of one call are evaluated is
    // unspecified.
    const long long oid = obj.oid;
    objects.insert_or_assign(oid, std::move(obj));
  }
}

void TrackingObjectCollection::set_objects(TrackingObjectMap objs) {
  // Ids that stay are updated in place, so they keep their area history, counters and mark; a
  // dropped id that comes back starts afresh.
  objects.erase_if([&](long long oid, const TrackingObject&) { return !objs.contains(oid); });
  for (TrackingObject& obj : objs.values()) set_object(std::move(obj));

  // Gathered only after all insertions and removals, since these pointers refer to objects in the
  // map. Boxes hold ids instead, and a line in two overlapping boxes becomes a child of both.
  const std::vector<const TrackingObject*> lines = get_lines();
  for (TrackingObject& dialogue : objects.values()) {
    if (!runtime::is_dialogue(dialogue.class_name)) continue;
    dialogue.children.clear();
    for (const TrackingObject* line : lines)
      if (lies_in(line->rect, dialogue.rect)) dialogue.children.push_back(line->oid);
  }
}

void TrackingObjectCollection::observe(const TrackingObjectMap& objs) {
  if (settle_updates_ == 1) return;
  for (const TrackingObject& obj : objs.values())
    if (TrackingObject* stored = objects.find(obj.oid);
        stored && stored->class_name == obj.class_name)
      stored->observe_between(obj.rect.w * obj.rect.h);
}

void TrackingObjectCollection::update_scannables(const BoxPictures* pictures) {
  scannables.clear();
  // Runs before any box is looked at, so reported_before meets only reports that held at every
  // update so far. A dropped picture does not return: the same text cleared and typed again counts
  // as new.
  if (pictures)
    std::erase_if(reported_, [&](const KeptPicture& kept) {
      return !pictures->still_shows(kept, kept.lines);
    });
  const std::vector<long long> menu = pictures ? choice_menu_boxes() : std::vector<long long>{};
  for (TrackingObject& dialogue : objects.values()) {
    if (!runtime::is_dialogue(dialogue.class_name)) {
      // A track that later turns into a dialogue box starts its counts from zero.
      dialogue.lineless_updates = 0;
      dialogue.still_updates = 0;
      continue;
    }
    const std::vector<const TrackingObject*> lines = child_lines(dialogue);
    dialogue.lineless_updates = lines.empty() ? dialogue.lineless_updates + 1 : 0;
    const auto [region, line_rects] = read_region(dialogue);
    // Counted ahead of the early exits below, so stillness accrues even while a line's area
    // changes. An unchanged picture that does not count as still leaves the counter as it was.
    if (pictures) {
      if (pictures->changed(region, line_rects))
        dialogue.still_updates = 0;
      else if (pictures->still_since_previous())
        dialogue.still_updates = std::min(dialogue.still_updates + 1, MAX_SETTLE_UPDATES);
    }
    const auto changed = [](const TrackingObject* line) { return line->has_changed(); };
    // A line without a previous rectangle has a difference of 999, so a new line unsettles the box
    // too; a line that merely disappears does not.
    if (std::any_of(lines.begin(), lines.end(), changed)) {
      dialogue.marked = false;
      continue;
    }
    // Nothing enters reported_ here, and the mark outlasts the menu until a line changes.
    if (std::find(menu.begin(), menu.end(), dialogue.oid) != menu.end()) {
      dialogue.marked = true;
      continue;
    }
    const auto settled = [this](const TrackingObject* line) {
      return line->has_settled(settle_updates_);
    };
    // Stricter than the change test above: with two updates, areas 1000, 1040, 1082 differ by
    // under 5 % each step, yet 82 / 1082 is about 7.6 %, so the line has not settled.
    bool scannable = lines.empty() ? dialogue.lineless_updates >= settle_updates_
                                   : std::all_of(lines.begin(), lines.end(), settled);
    if (pictures)
      scannable = scannable && dialogue.still_updates >= settle_updates_ &&
                  (!lines.empty() || pictures->readable(region));
    if (scannable && !dialogue.marked) {
      // Set before the picture comparison, so a recognised box is not compared again while it
      // stays marked, and the copy in scannables carries the mark.
      dialogue.marked = true;
      if (pictures && reported_before(region, line_rects, *pictures)) continue;
      scannables.push_back(dialogue);
      if (pictures) {
        if (reported_.size() == MAX_REPORTED) reported_.erase(reported_.begin());
        reported_.push_back(pictures->keep(region, line_rects));
      }
    }
  }
}

bool TrackingObjectCollection::reported_before(const Rect& region, const std::vector<Rect>& lines,
                                               const BoxPictures& pictures) const {
  // The box may be smaller than the report, but not much larger: for a report starting at x = 100,
  // a region from 95 is covered and one from 94 is not.
  return std::any_of(reported_.begin(), reported_.end(), [&](const KeptPicture& kept) {
    const Rect& r = kept.region;
    return region.x >= r.x - REPORTED_REACH && region.y >= r.y - REPORTED_REACH &&
           region.x2 <= r.x2 + REPORTED_REACH && region.y2 <= r.y2 + REPORTED_REACH &&
           pictures.still_shows(kept, lines);
  });
}

std::vector<long long> TrackingObjectCollection::choice_menu_boxes() const {
  std::vector<long long> oids;
  std::vector<Rect> buttons;
  for (const TrackingObject& dialogue : objects.values()) {
    if (!runtime::is_description(dialogue.class_name)) continue;
    if (child_lines(dialogue).size() > MAX_BUTTON_LINES) continue;
    oids.push_back(dialogue.oid);
    buttons.push_back(dialogue.rect);
  }
  std::vector<long long> menu;
  // The indices refer to buttons, so oids must be filled in step with it.
  for (const std::size_t i : choice_menu(buttons)) menu.push_back(oids[i]);
  return menu;
}

std::vector<ReadRegion> TrackingObjectCollection::read_regions() const {
  std::vector<ReadRegion> regions;
  for (const TrackingObject* dialogue : get_dialogues()) regions.push_back(read_region(*dialogue));
  return regions;
}

ReadRegion TrackingObjectCollection::read_region(const TrackingObject& dialogue) const {
  ReadRegion read{report_region(dialogue), {}};
  for (const TrackingObject* line : child_lines(dialogue)) read.lines.push_back(line->rect);
  return read;
}

Rect TrackingObjectCollection::report_region(const TrackingObject& dialogue) const {
  // Starting from the box itself gives a box without lines its own rectangle. A box spanning x 100
  // to 500 with a line reaching 530 gives a width of 430.
  double x = dialogue.rect.x, y = dialogue.rect.y, x2 = dialogue.rect.x2, y2 = dialogue.rect.y2;
  for (const TrackingObject* line : child_lines(dialogue)) {
    x = std::min(x, line->rect.x);
    y = std::min(y, line->rect.y);
    x2 = std::max(x2, line->rect.x2);
    y2 = std::max(y2, line->rect.y2);
  }
  return Rect(x, y, x2 - x, y2 - y);
}

std::vector<const TrackingObject*> TrackingObjectCollection::child_lines(
    const TrackingObject& dialogue) const {
  std::vector<const TrackingObject*> lines;
  // Children date from the latest set_objects; a set_object call since then may have changed a
  // line's class, so each id is looked up and checked again.
  for (const long long oid : dialogue.children)
    if (const TrackingObject* line = objects.find(oid); line && runtime::is_line(line->class_name))
      lines.push_back(line);
  return lines;
}

std::vector<const TrackingObject*> TrackingObjectCollection::get_dialogues() const {
  return select(objects, runtime::is_dialogue);
}

std::vector<const TrackingObject*> TrackingObjectCollection::get_lines() const {
  return select(objects, runtime::is_line);
}

}  // namespace tds
