#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_detector/runtime/onnx_metadata.hpp"

namespace tds::runtime {

/// Input size of a model as (height, width).
struct ImageSize {
  int height = 0;
  int width = 0;
  bool operator==(const ImageSize&) const = default;
};

/// The facts that a YOLO exporter writes into the ONNX metadata.
struct ModelInfo {
  std::vector<std::string> names;  ///< index = class number
  std::optional<std::string> task;
  std::optional<ImageSize> imgsz;
  std::optional<int> stride;
};

/// Parses the class names, a Python literal: a dict of class number to name such as
/// `{0: 'dialogue', 1: "ui-desc"}`, or a list such as `['dialogue', 'ui-desc']`. Numbers missing
/// from a dict get their own decimal text as name. Throws std::runtime_error when malformed.
std::vector<std::string> parse_names(std::string_view literal);

/// Parses "imgsz": `[480, 640]` (height, width) or a single number for a square; absent when
/// malformed or not positive.
std::optional<ImageSize> parse_imgsz(std::string_view literal);

/// Parses "stride", a positive whole number; absent when malformed.
std::optional<int> parse_stride(std::string_view literal);

/// Collects the metadata of a model. Throws std::runtime_error when it has no "names" or they
/// are malformed; the other entries are optional and ignored when malformed.
ModelInfo read_model_info(const OnnxModelFacts& facts);

}  // namespace tds::runtime
