#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "text_detector/runtime/box.hpp"
#include "text_detector/runtime/class_groups.hpp"
#include "text_detector/runtime/kalman_filter.hpp"

namespace tds::runtime {

// ByteTrack's thresholds. The caller's confidence threshold (0.4 in the service) applies first.
// High-score detections and track starts share that threshold, so that every detection the
// service passes can start a track: one that can't is invisible to the tracking collection, and
// a dialogue box whose lines it can't see counts as settled.
/// Detections at or above this score are associated first and may start tracks.
constexpr float TRACK_HIGH_THRESH = 0.4f;
/// Detections above this score and below TRACK_HIGH_THRESH only extend tracked tracks.
constexpr float TRACK_LOW_THRESH = 0.1f;
/// An unmatched high-score detection at or above this score starts a new track.
constexpr float NEW_TRACK_THRESH = 0.4f;
/// Cost limit of the first association, cost = 1 - IoU x score.
constexpr double MATCH_THRESH = 0.8;
/// Cost limit of the second association of low-score detections, cost = 1 - IoU.
constexpr double LOW_SCORE_MATCH_THRESH = 0.5;
/// Seconds for which a lost track waits to be found again: 30 frames at 30 frames a second. Kept in
/// time, not frames, so that a lost line is remembered as long however fast the frames come.
constexpr double MAX_SECONDS_LOST = 1.0;
/// A lost track closer than this IoU distance to a tracked one of its group is the same object,
/// followed now by the tracked one: the lost one goes.
constexpr double DUPLICATE_IOU_DISTANCE = 0.15;

/// ByteTrack multi-object tracker. A track follows detections of one class group only
/// (`ClassGroups`), so that a text line and a dialogue box of nearly the same extent can't swap
/// their ids, while a panel that the model calls "dialogue" in one frame and "ui-desc" in the next
/// keeps its id; a track takes the class of its latest detection. A new track has its id
/// from its first frame on (ByteTrack proper waits for a second detection): a line that starts
/// typing is seen as new at once. A detection that is seen in one frame only so gets an id for
/// that frame; its track is lost at once and ends MAX_SECONDS_LOST after it. A tracked track
/// always keeps its id over a lost one in its place (ByteTrack proper keeps the older of the two),
/// so that a line typed where a line of the previous text was keeps one id while it grows. Track
/// ids start at 1 and grow, in the detections' order within a frame; an id is never given again
/// by the same tracker.
class ByteTracker {
 public:
  using Clock = std::function<double()>;  ///< seconds, monotonic

  /// `clock` stamps each update, the steady clock by default; `groups` says which classes a track
  /// may follow, by default each class alone.
  explicit ByteTracker(Clock clock = {}, ClassGroups groups = {});

  /// Feeds the detections of the next frame. Returns, for each detection, the id of the track
  /// that follows it in this frame, if any.
  std::vector<std::optional<long long>> update(const std::vector<ScoredBox>& detections);

 private:
  enum class TrackState { TRACKED, LOST, REMOVED };

  struct Track {
    KalmanState kalman;
    long long id = 0;
    TrackState state = TrackState::TRACKED;
    float score = 0;
    int class_id = 0;
    double last_seen = 0;  // time of the update with the last detection
    int detection = -1;    // index of this frame's detection, -1 when none

    Box box() const;
  };

  Track start_track(const ScoredBox& detection, int index);
  void follow(Track& track, const ScoredBox& detection, int index);
  void drop_duplicates(const std::vector<Track>& tracked, std::vector<Track>& lost) const;

  Clock clock_;
  ClassGroups groups_;
  double now_ = 0;  // time of the update under way
  long long last_id_ = 0;
  std::vector<Track> tracked_;
  std::vector<Track> lost_;
};

}  // namespace tds::runtime
