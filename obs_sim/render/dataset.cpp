#include "dataset.hpp"

#include <iostream>

namespace obs_sim {

int run_dataset_mode(int, char**) {
  std::cerr << "obs-sim: dataset mode is not ready yet\n";
  return 2;
}

}  // namespace obs_sim
