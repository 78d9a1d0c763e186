#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tds::runtime {

/// What the runtime needs to know of an ONNX file before handing it to OpenCV.
struct OnnxModelFacts {
  std::int64_t ir_version = 0;
  /// Version of the default operator set ("" or "ai.onnx"), when the model imports it.
  std::optional<std::int64_t> opset;
  /// ModelProto.metadata_props as key/value pairs, in file order.
  std::vector<std::pair<std::string, std::string>> metadata;
  /// The first graph input that is not an initializer, and its dimensions: a dimension is absent
  /// when it is symbolic or unknown; the list is empty when the file gives no shape.
  std::string input_name;
  std::vector<std::optional<std::int64_t>> input_shape;
  std::vector<std::string> output_names;

  /// Value of the first metadata entry with this key.
  std::optional<std::string> metadata_value(std::string_view key) const;
};

/// Reads the facts from the bytes of an ONNX file (a serialized ModelProto) without a protobuf
/// library. Throws std::runtime_error when the bytes are not a well-formed ONNX model; never reads
/// outside `file_bytes`.
OnnxModelFacts read_onnx_model_facts(std::string_view file_bytes);

}  // namespace tds::runtime
