#pragma once

#include <vector>

#include "text_detector/box_pictures.hpp"
#include "text_detector/ordered_map.hpp"
#include "text_detector/tracking_object.hpp"

namespace tds {

/// Tracked objects keyed by track id, in the order in which the ids entered the map.
using TrackingObjectMap = OrderedMap<long long, TrackingObject>;

/// A text line counts as inside a dialogue box when at least half of its own area lies in it.
bool lies_in(const Rect& line, const Rect& dialogue);

/// The detector's memory from one update to the next: relates text lines to dialogue boxes and
/// finds the boxes whose lines have all kept their area over the last `settle_updates` updates.
///
/// A box is settled when every line inside it kept its area within `DIFF_THRESHOLD` of the
/// newest over the last `settle_updates` updates (`TrackingObject::has_settled`), or, without
/// lines, when it had none for `settle_updates` updates. Over two updates or more, the passes
/// between the updates count too (`observe`): a line that types on grows between them, while
/// the model's box of it strays from one frame to the next, and two frames alone can chance on
/// areas that match. A box is reported once per settled state, and only a line that changed
/// since the previous update (`has_changed`) unsettles it. With `settle_updates` 1 a box settles
/// as soon as no line changed since the previous update, and a box without lines at once.
/// Given the pictures of the updates (`update(const BoxPictures&)`), a box also waits until its
/// picture stands still over those updates, and a box without lines until it shows text. And a
/// settled state is new only if its picture is: a box that settles again where a report's picture
/// still shows, unchanged in the rows of the report's lines at every update since and in the
/// rows of the box's own lines now, is marked without a report (the model lost and found one of
/// its lines, or the tracker gave it a new id). A box whose region reaches beyond the reported
/// one, or whose text changed in between (cleared and typed again), is reported. A choice menu
/// is not read: given the pictures, the description panels of an update that form one
/// (`choice_menu`) are marked without a report until one of their lines changes.
///
/// Zero-area lines follow `Rect::intersection_percentage` and `TrackingObject::get_diff`: a
/// segment or point inside a box is its child, and it settles once its area stays 0.
class TrackingObjectCollection {
 public:
  /// `settle_updates` is clamped to 1 .. `MAX_SETTLE_UPDATES`.
  explicit TrackingObjectCollection(int settle_updates = 1);

  /// Stores `obj` under its `oid` at the end of the map, or updates the stored object with
  /// `obj`'s class name and rectangle.
  void set_object(TrackingObject obj);
  /// Takes in one frame's detections: drops the ids that are missing from `objs`, stores or
  /// updates the others in the order of `objs`, and rebuilds every dialogue's `children`.
  void set_objects(TrackingObjectMap objs);
  /// Takes in the tracked detections of a pass between two updates: each object that the map
  /// holds under the same class name observes its area (`TrackingObject::observe_between`).
  /// Nothing else changes. With `settle_updates` 1 it does nothing: one update compares the
  /// update frames alone.
  void observe(const TrackingObjectMap& objs);
  /// Runs `update_scannables`.
  void update() { update_scannables(); }
  /// Runs `update_scannables` with the picture of this update, which must confirm what the
  /// lines' areas say: a box settles only once its `report_region` has not changed over the last
  /// `settle_updates` updates that count as still (`BoxPictures::still_since_previous`), and a
  /// box without lines only when it shows something to read.
  void update(const BoxPictures& pictures) { update_scannables(&pictures); }
  /// Lists the dialogues that have just settled (and marks them; with the pictures, lists only
  /// those whose picture no report still shows); clears the mark of every dialogue with a changed
  /// line.
  void update_scannables(const BoxPictures* pictures = nullptr);
  /// Copies of the dialogues that the latest `update` found newly scannable, in map order.
  std::vector<TrackingObject> get_scannables() const { return scannables; }
  bool object_exists(long long oid) const { return objects.contains(oid); }
  /// The dialogues and the lines of the map, in map order; valid until the map next changes.
  std::vector<const TrackingObject*> get_dialogues() const;
  std::vector<const TrackingObject*> get_lines() const;
  int settle_updates() const { return settle_updates_; }
  /// For each dialogue of the map, in map order, its `report_region` with its child lines.
  std::vector<ReadRegion> read_regions() const;
  /// What a report of `dialogue` shows: the smallest rectangle that holds its box and every line
  /// that counts as its child, in model pixels.
  Rect report_region(const TrackingObject& dialogue) const;

  TrackingObjectMap objects;
  std::vector<TrackingObject> scannables;

 private:
  /// A report whose picture still shows covers `region`, and showed what the rows of its `lines`
  /// show now.
  bool reported_before(const Rect& region, const std::vector<Rect>& lines,
                       const BoxPictures& pictures) const;
  /// `dialogue`'s `report_region` with the rectangles of its child lines.
  ReadRegion read_region(const TrackingObject& dialogue) const;
  /// The lines among `dialogue`'s children that the map still holds, in the children's order.
  std::vector<const TrackingObject*> child_lines(const TrackingObject& dialogue) const;
  /// The description panels that stand in a choice menu (`choice_menu`) among those with a line
  /// or two at most: the model takes choice buttons for such panels, not for dialogue boxes.
  std::vector<long long> choice_menu_boxes() const;

  int settle_updates_;
  /// The pictures of the latest reports, oldest first, each until an update shows otherwise in
  /// the rows of the report's lines.
  std::vector<KeptPicture> reported_;
};

}  // namespace tds
