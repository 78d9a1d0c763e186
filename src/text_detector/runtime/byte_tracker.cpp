/*
 * Gives each frame's detections lasting ids by predicting where known tracks should be and
 * matching detections to them by overlap. One update moves the known tracks forward, matches
 * strong detections to them, then weak ones to the tracked tracks left over, starts tracks from
 * unmatched strong ones, and sorts the result into the tracked and lost lists with which the next
 * update begins. Order matters: matching relies on the predicted boxes, and the lists are replaced
 * only once no pointer into them is needed.
 */
#include "text_detector/runtime/byte_tracker.hpp"

#include <algorithm>
#include <cmath>

#include "common/steady_clock.hpp"
#include "text_detector/runtime/linear_assignment.hpp"

namespace tds::runtime {

namespace {

// Dividing by the height relies on usable() having dropped boxes without positive extent.
BoxMeasurement measurement_of(const Box& box) {
  const double w = box.width();
  const double h = box.height();
  return {box.x1 + w / 2, box.y1 + h / 2, w / h, h};
}

bool usable(const ScoredBox& d) {
  const Box& b = d.box;
  return std::isfinite(b.x1) && std::isfinite(b.y1) && std::isfinite(b.x2) && std::isfinite(b.y2) &&
         b.width() > 0 && b.height() > 0 && std::isfinite(d.score);
}

}  // namespace

ByteTracker::ByteTracker(Clock clock, ClassGroups groups)
    : clock_(std::move(clock)), groups_(std::move(groups)) {
  if (!clock_) clock_ = steady_seconds;
}

Box ByteTracker::Track::box() const {
  const auto& m = kalman.mean;
  const double h = m[3];
  const double w = m[2] * h;
  return {m[0] - w / 2, m[1] - h / 2, m[0] + w / 2, m[1] + h / 2};
}

ByteTracker::Track ByteTracker::start_track(const ScoredBox& detection, int index) {
  Track track;
  track.kalman = kalman_filter::initiate(measurement_of(detection.box));
  track.score = detection.score;
  track.class_id = detection.class_id;
  track.id = ++last_id_;
  track.last_seen = now_;
  track.detection = index;
  return track;
}

// Also brings a lost track back: its state turns TRACKED, so the sorting at the end of update()
// moves it over under its old id.
void ByteTracker::follow(Track& track, const ScoredBox& detection, int index) {
  kalman_filter::update(track.kalman, measurement_of(detection.box));
  track.state = TrackState::TRACKED;
  track.score = detection.score;
  track.class_id = detection.class_id;
  track.last_seen = now_;
  track.detection = index;
}

// An IoU of 0.9 is a distance of 0.1, below 0.15, so the lost track goes; at 0.8 the distance is
// 0.2 and it stays.
void ByteTracker::drop_duplicates(const std::vector<Track>& tracked,
                                  std::vector<Track>& lost) const {
  std::erase_if(lost, [&](const Track& l) {
    return std::any_of(tracked.begin(), tracked.end(), [&](const Track& t) {
      return groups_.same(t.class_id, l.class_id) &&
             1 - iou(t.box(), l.box()) < DUPLICATE_IOU_DISTANCE;
    });
  });
}

std::vector<std::optional<long long>> ByteTracker::update(
    const std::vector<ScoredBox>& detections) {
  now_ = clock_();
  // An index left from the previous frame would hand a track's id to an unrelated detection, or
  // write past the end of `ids`.
  for (auto& t : tracked_) t.detection = -1;
  for (auto& t : lost_) t.detection = -1;

  std::vector<int> high;
  std::vector<int> low;
  for (int i = 0; i < static_cast<int>(detections.size()); ++i) {
    const auto& d = detections[i];
    if (!usable(d)) continue;
    if (d.score >= TRACK_HIGH_THRESH) {
      high.push_back(i);
    } else if (d.score > TRACK_LOW_THRESH) {
      low.push_back(i);
    }
  }

  // These pointers reach into tracked_ and lost_, so neither may grow or be reassigned until
  // matching is done; new tracks gather in `started` meanwhile.
  std::vector<Track*> pool;
  for (auto& t : tracked_) pool.push_back(&t);
  for (auto& t : lost_) pool.push_back(&t);
  for (Track* t : pool) {
    // A lost track keeps drifting, but its size stops changing.
    if (t->state != TrackState::TRACKED) t->kalman.mean.tail<2>().setZero();
    kalman_filter::predict(t->kalman);
  }

  // 1 - IoU, the IoU weighted by the detection's score when fused; 1 across class groups, which
  // is above every cost limit.
  const auto cost = [&](const std::vector<Track*>& tracks, const std::vector<int>& indices,
                        bool fuse_score) {
    Eigen::MatrixXd c(tracks.size(), indices.size());
    for (std::size_t r = 0; r < tracks.size(); ++r) {
      const Box predicted = tracks[r]->box();
      for (std::size_t k = 0; k < indices.size(); ++k) {
        const auto& d = detections[indices[k]];
        // A detection of score 0.6 at IoU 0.5 costs 1 - 0.3 = 0.7 when fused, 0.5 otherwise.
        const double similarity = !groups_.same(d.class_id, tracks[r]->class_id)
                                      ? 0.0
                                      : iou(predicted, d.box) * (fuse_score ? d.score : 1.0);
        c(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) = 1 - similarity;
      }
    }
    return c;
  };

  // First association: high-score detections with tracked and lost tracks.
  const auto first = linear_assignment(cost(pool, high, true), MATCH_THRESH);
  for (const auto& [r, k] : first.matches) follow(*pool[r], detections[high[k]], high[k]);

  // Second association: low-score detections with the tracked tracks left over.
  std::vector<Track*> left_tracks;
  // Lost tracks are left out, so a weak detection alone can't revive one.
  for (const int r : first.unmatched_rows) {
    if (pool[r]->state == TrackState::TRACKED) left_tracks.push_back(pool[r]);
  }
  const auto second = linear_assignment(cost(left_tracks, low, false), LOW_SCORE_MATCH_THRESH);
  for (const auto& [r, k] : second.matches) follow(*left_tracks[r], detections[low[k]], low[k]);
  for (const int r : second.unmatched_rows) left_tracks[r]->state = TrackState::LOST;

  std::vector<Track> started;
  for (const int k : first.unmatched_columns) {
    const auto& d = detections[high[k]];
    if (d.score >= NEW_TRACK_THRESH) started.push_back(start_track(d, high[k]));
  }

  // Runs after matching, so a track past its time can still be found again in this update. Tracks
  // lost just now are still in tracked_ and stay at least until the next update.
  for (auto& t : lost_) {
    if (t.state == TrackState::LOST && now_ - t.last_seen > MAX_SECONDS_LOST) {
      t.state = TrackState::REMOVED;
    }
  }

  std::vector<Track> tracked;
  std::vector<Track> lost;
  for (auto& t : tracked_) {
    if (t.state == TrackState::TRACKED) tracked.push_back(t);
  }
  for (auto& t : started) tracked.push_back(t);
  for (auto& t : lost_) {
    if (t.state == TrackState::TRACKED) tracked.push_back(t);
  }
  for (auto& t : lost_) {
    if (t.state == TrackState::LOST) lost.push_back(t);
  }
  for (auto& t : tracked_) {
    if (t.state == TrackState::LOST) lost.push_back(t);
  }
  drop_duplicates(tracked, lost);
  tracked_ = std::move(tracked);
  lost_ = std::move(lost);

  // Detections that were unusable, too weak or unmatched keep an empty id.
  std::vector<std::optional<long long>> ids(detections.size());
  for (const auto& t : tracked_) {
    if (t.detection >= 0) ids[t.detection] = t.id;
  }
  return ids;
}

}  // namespace tds::runtime
