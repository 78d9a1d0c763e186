#pragma once

#include <optional>
#include <vector>

#include "text_detector/runtime/box.hpp"
#include "text_detector/runtime/kalman_filter.hpp"

namespace tds::runtime {

// ByteTrack's thresholds. The caller's confidence threshold (0.4 in the service) applies first,
// so the low-score set is the band between it and TRACK_HIGH_THRESH.
/// Detections at or above this score are associated first and may start tracks.
constexpr float TRACK_HIGH_THRESH = 0.5f;
/// Detections above this score and below TRACK_HIGH_THRESH only extend tracked tracks.
constexpr float TRACK_LOW_THRESH = 0.1f;
/// An unmatched high-score detection at or above this score starts a new track.
constexpr float NEW_TRACK_THRESH = 0.5f;
/// Cost limit of the first association, cost = 1 - IoU x score.
constexpr double MATCH_THRESH = 0.8;
/// Cost limit of the second association of low-score detections, cost = 1 - IoU.
constexpr double LOW_SCORE_MATCH_THRESH = 0.5;
/// Cost limit for confirming a track of the previous frame, cost = 1 - IoU x score.
constexpr double UNCONFIRMED_MATCH_THRESH = 0.7;
/// Frames for which a lost track waits to be found again.
constexpr int MAX_FRAMES_LOST = 30;
/// A tracked and a lost track closer than this IoU distance are one object: the younger goes.
constexpr double DUPLICATE_IOU_DISTANCE = 0.15;

/// ByteTrack multi-object tracker. A track follows detections of one class only, so that a text
/// line and a dialogue box of nearly the same extent can't swap their ids. Track ids start at 1
/// and grow; an id is given when a track is confirmed and is never given again by the same
/// tracker.
class ByteTracker {
 public:
  /// Feeds the detections of the next frame. Returns, for each detection, the id of the
  /// confirmed track that follows it in this frame, if any.
  std::vector<std::optional<long long>> update(const std::vector<ScoredBox>& detections);

 private:
  enum class TrackState { tracked, lost, removed };

  struct Track {
    KalmanState kalman;
    long long id = 0;  // 0 until confirmed
    TrackState state = TrackState::tracked;
    bool confirmed = false;
    float score = 0;
    int class_id = 0;
    int start_frame = 0;
    int last_frame = 0;  // frame of the last detection
    int detection = -1;  // index of this frame's detection, -1 when none

    Box box() const;
  };

  Track start_track(const ScoredBox& detection, int index);
  void follow(Track& track, const ScoredBox& detection, int index);
  void confirm(Track& track);
  static void remove_duplicates(std::vector<Track>& tracked, std::vector<Track>& lost);

  int frame_ = 0;
  long long last_id_ = 0;
  std::vector<Track> tracked_;  // tracked, confirmed or not
  std::vector<Track> lost_;
};

}  // namespace tds::runtime
