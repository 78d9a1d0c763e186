#pragma once

namespace obs_sim {

/// `obs-sim --dataset DIR --count N --seed S [--styles LIST] [--heldout] [--first K]
/// [--format png|jpg]`: renders N labelled training frames of random visual-novel scenes into
/// DIR/images and DIR/labels (YOLO text format). Returns the process exit code.
int run_dataset_mode(int argc, char** argv);

}  // namespace obs_sim
