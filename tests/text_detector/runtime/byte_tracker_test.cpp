#include "text_detector/runtime/byte_tracker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tds::runtime {
namespace {

using Ids = std::vector<std::optional<long long>>;

// A tracker whose updates come `fps` times a second.
ByteTracker tracker_at(double fps = 30) {
  return ByteTracker([t = 0.0, fps]() mutable { return t += 1 / fps; });
}

ScoredBox at(double cx, double cy, double w, double h, float score = 0.9f, int class_id = 0) {
  return {{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2}, score, class_id};
}

TEST(ByteTracker, JitterKeepsIdsWhateverTheDetectionOrder) {
  ByteTracker tracker = tracker_at();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-2.0, 2.0);
  const ScoredBox objects[] = {at(100, 100, 200, 80), at(300, 300, 120, 20, 0.7f, 2),
                               at(300, 330, 90, 20, 0.55f, 2)};
  Ids id_of_object(3);
  for (int frame = 1; frame <= 60; ++frame) {
    std::vector<int> order{0, 1, 2};
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<ScoredBox> detections;
    for (int i : order) {
      auto d = objects[i];
      d.box = {d.box.x1 + jitter(rng), d.box.y1 + jitter(rng), d.box.x2 + jitter(rng),
               d.box.y2 + jitter(rng)};
      detections.push_back(d);
    }
    const auto ids = tracker.update(detections);
    for (std::size_t k = 0; k < order.size(); ++k) {
      ASSERT_TRUE(ids[k].has_value()) << "frame " << frame;
      // New tracks have their ids at once, numbered in the detections' order.
      if (frame == 1) {
        EXPECT_EQ(ids[k], static_cast<long long>(k + 1));
        id_of_object[order[k]] = ids[k];
      }
      EXPECT_EQ(ids[k], id_of_object[order[k]]) << "object " << order[k] << " frame " << frame;
    }
  }
}

TEST(ByteTracker, ALineGrowingAsItIsTypedKeepsItsId) {
  // Pixels added per frame; typing goes on for five frames and pauses for five, twice over. The
  // line scores just at the service's confidence threshold, or well above it.
  for (const float score : {0.4f, 0.6f}) {
    for (const double growth : {1.0, 4.0, 10.0, 20.0, 30.0}) {
      ByteTracker tracker = tracker_at();
      const auto dialogue = at(240, 120, 440, 120, 0.9f, 0);
      double width = 8;
      for (int frame = 1; frame <= 30; ++frame) {
        if ((frame - 1) / 5 % 2 == 0) width += growth;
        const auto line = ScoredBox{{30, 80, 30 + width, 100}, score, 2};
        EXPECT_EQ(tracker.update({dialogue, line}), (Ids{1, 2}))
            << "score " << score << " growth " << growth << " frame " << frame;
      }
    }
  }
}

TEST(ByteTracker, AnObjectMissingForAFewFramesComesBackWithItsId) {
  for (const int gap : {1, 2, 5, 25}) {
    ByteTracker tracker = tracker_at();
    const auto still = at(400, 400, 60, 30);
    auto moving = [](int frame) { return at(50 + 4.0 * frame, 200, 80, 40); };
    tracker.update({still, moving(1)});
    for (int frame = 2; frame <= 15; ++frame) tracker.update({still, moving(frame)});
    for (int frame = 16; frame < 16 + gap; ++frame) {
      EXPECT_EQ(tracker.update({still}), (Ids{1})) << "gap " << gap;
    }
    EXPECT_EQ(tracker.update({moving(16 + gap), still}), (Ids{2, 1})) << "gap " << gap;
  }
}

TEST(ByteTracker, ALostObjectIsRememberedForTheSameTimeAtEveryFrameRate) {
  // Updates from the last one that saw the object to the one where it is back (that many
  // frame intervals), and whether it keeps its id: it does within a second, whatever the rate.
  struct Case {
    double fps;
    int frames_away;
    bool same_id;
  };
  for (const Case c : {Case{30, 27, true}, Case{30, 36, false}, Case{5, 4, true}, Case{5, 7, false},
                       Case{60, 57, true}, Case{60, 66, false}}) {
    ByteTracker tracker = tracker_at(c.fps);
    const auto object = at(100, 100, 50, 50);
    for (int frame = 0; frame < 10; ++frame) tracker.update({object});
    for (int frame = 1; frame < c.frames_away; ++frame) tracker.update({});
    EXPECT_EQ(tracker.update({object}), (Ids{c.same_id ? 1 : 2}))
        << c.fps << " frames/s, " << c.frames_away << " frames away";
  }
}

TEST(ByteTracker, ALineTypedWhereAnOldLineWasKeepsItsIdAllAlong) {
  // The old line is followed for a while and leaves; a new one is typed in its place and grows
  // over the old line's box while the old line's track still waits, lost.
  ByteTracker tracker = tracker_at();
  const auto dialogue = at(240, 120, 440, 120, 0.9f, 0);
  const auto line = [](double width) { return ScoredBox{{30, 80, 30 + width, 100}, 0.9f, 2}; };
  for (int frame = 0; frame < 40; ++frame) tracker.update({dialogue, line(300)});
  std::optional<long long> new_id;
  for (double width = 20; width <= 300; width += 10) {
    const auto ids = tracker.update({dialogue, line(width)});
    ASSERT_TRUE(ids[1].has_value()) << "width " << width;
    if (!new_id) new_id = ids[1];
    EXPECT_EQ(ids[1], new_id) << "width " << width;
  }
  EXPECT_NE(new_id, 2);
}

TEST(ByteTracker, TwoCrossingObjectsKeepTheirIds) {
  ByteTracker tracker = tracker_at();
  std::optional<long long> left_id;
  std::optional<long long> right_id;
  for (int frame = 1; frame <= 40; ++frame) {
    const auto from_left = at(40 + 10.0 * frame, 200, 60, 40, 0.9f, 2);
    const auto from_right = at(440 - 10.0 * frame, 215, 60, 40, 0.8f, 2);
    const auto ids = tracker.update({from_left, from_right});
    ASSERT_TRUE(ids[0] && ids[1]) << "frame " << frame;
    if (frame == 1) {
      left_id = ids[0];
      right_id = ids[1];
    }
    EXPECT_EQ(ids[0], left_id) << "frame " << frame;
    EXPECT_EQ(ids[1], right_id) << "frame " << frame;
  }
}

TEST(ByteTracker, ADialogueAndALineOfTheSameExtentKeepTheirIds) {
  ByteTracker tracker = tracker_at();
  for (int frame = 1; frame <= 20; ++frame) {
    // Scores alternate so that the better match by score alone would swap the two.
    const float a = frame % 2 ? 0.9f : 0.6f;
    const float b = frame % 2 ? 0.6f : 0.9f;
    EXPECT_EQ(tracker.update({at(200, 100, 300, 30, a, 0), at(200, 100, 300, 30, b, 2)}),
              (Ids{1, 2}))
        << "frame " << frame;
  }
}

TEST(ByteTracker, APanelKeepsItsIdWhicheverOfItsGroupsClassesTheModelCallsIt) {
  // Classes 0 and 1 are one group (text boxes), class 2 another (lines).
  ByteTracker tracker([t = 0.0]() mutable { return t += 1.0 / 30; }, ClassGroups({0, 0, 2}));
  const int panel_classes[] = {0, 1, 1, 0, 1, 0, 0, 1};
  for (int frame = 0; frame < 8; ++frame) {
    EXPECT_EQ(tracker.update({at(200, 100, 300, 80, 0.8f, panel_classes[frame]),
                              at(200, 100, 300, 80, 0.8f, 2)}),
              (Ids{1, 2}))
        << "frame " << frame;
  }
  // Without groups, each class is followed alone: a change of class starts a new track.
  ByteTracker apart = tracker_at();
  EXPECT_EQ(apart.update({at(200, 100, 300, 80, 0.8f, 0)}), (Ids{1}));
  EXPECT_EQ(apart.update({at(200, 100, 300, 80, 0.8f, 1)}), (Ids{2}));
}

TEST(ByteTracker, ANewObjectGetsItsIdInItsFirstFrame) {
  ByteTracker tracker = tracker_at();
  const auto a = at(100, 100, 50, 50);
  const auto b = at(300, 100, 50, 50);
  const auto c = at(200, 300, 80, 20);
  const auto once = at(400, 400, 30, 30);
  // `once` is seen in the third frame and then missed for four: it has its id in that one frame,
  // and its track, kept as lost, takes the id up again in the last frame.
  const struct {
    std::vector<ScoredBox> detections;
    Ids ids;
  } frames[] = {
      {{a, b}, {1, 2}}, {{a, b}, {1, 2}},       {{a, b, once}, {1, 2, 3}},
      {{a, b}, {1, 2}}, {{c, a, b}, {4, 1, 2}}, {{c, a, b}, {4, 1, 2}},
      {{a, c}, {1, 4}}, {{once, a}, {3, 1}},
  };
  for (std::size_t f = 0; f < std::size(frames); ++f)
    EXPECT_EQ(tracker.update(frames[f].detections), frames[f].ids) << "frame " << f + 1;
}

TEST(ByteTracker, EveryDetectionTheServiceLetsThroughCanStartATrack) {
  // The service asks the detector for scores from 0.4 up.
  static_assert(TRACK_HIGH_THRESH <= 0.4f && NEW_TRACK_THRESH <= 0.4f);
  for (const float score : {0.9f, 0.5f, 0.45f, 0.4f}) {
    ByteTracker tracker = tracker_at();
    EXPECT_EQ(tracker.update({at(100, 100, 80, 20, score)}), (Ids{1})) << score;
  }
}

TEST(ByteTracker, LowScoreDetectionsOnlyExtendTracks) {
  ByteTracker tracker = tracker_at();
  const float low = (TRACK_HIGH_THRESH + TRACK_LOW_THRESH) / 2;
  EXPECT_EQ(tracker.update({at(100, 100, 50, 50), at(300, 300, 50, 50, low)}),
            (Ids{1, std::nullopt}));
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(tracker.update({at(100, 100, 50, 50, low), at(300, 300, 50, 50, low)}),
              (Ids{1, std::nullopt}));
  }
}

TEST(ByteTracker, EachTrackerCountsItsOwnIdsAndRepeatsItself) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(0, 400);
  std::uniform_real_distribution<double> size(10, 80);
  std::uniform_real_distribution<float> score(0.3f, 1.0f);
  std::vector<std::vector<ScoredBox>> frames;
  for (int f = 0; f < 50; ++f) {
    std::vector<ScoredBox> detections;
    for (int k = 0; k < 8; ++k) {
      detections.push_back(at(pos(rng), pos(rng), size(rng), size(rng), score(rng), k % 3));
    }
    frames.push_back(detections);
  }
  ByteTracker first;
  ByteTracker second;
  long long highest = 0;
  for (const auto& detections : frames) {
    const auto ids = first.update(detections);
    EXPECT_EQ(ids, second.update(detections));
    for (const auto& id : ids) highest = std::max(highest, id.value_or(0));
  }
  EXPECT_GT(highest, 1);
  ByteTracker third;
  EXPECT_EQ(third.update({at(10, 10, 5, 5)}), (Ids{1}));
}

TEST(ByteTracker, IgnoresBoxesWithoutArea) {
  ByteTracker tracker = tracker_at();
  EXPECT_EQ(tracker.update({{{10, 10, 10, 50}, 0.9f, 0}, {{5, 5, 25, 25}, 0.9f, 0}}),
            (Ids{std::nullopt, 1}));
}

}  // namespace
}  // namespace tds::runtime
