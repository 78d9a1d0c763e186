#pragma once

#include <cstddef>
#include <vector>

#include "text_detector/rect.hpp"

namespace tds {

/// Which of one update's `buttons` (boxes that hold a line or two of text at most, in model
/// pixels) stand in a choice menu: a column of two or more like boxes, about the same width and
/// height, overlapping across, stacked one under the other with small, even gaps, each
/// centred across the picture, as visual novels lay out their choices. Indices into `buttons`,
/// ascending.
std::vector<std::size_t> choice_menu(const std::vector<Rect>& buttons);

}  // namespace tds
