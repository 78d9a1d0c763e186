/*
 * Pulls a few facts out of a serialized ONNX model by walking its protobuf fields and skipping the
 * numbers it doesn't need. `read_onnx_model_facts` walks the top level and hands the graph to
 * `read_graph`, which reads nested messages with `string_field` and `tensor_dims`. Each level
 * opens its own `ProtobufReader` on the bytes of the field above. Reader errors from any depth are
 * caught at the top and rethrown as std::runtime_error.
 */
#include "text_detector/runtime/onnx_metadata.hpp"

#include <algorithm>
#include <stdexcept>

#include "text_detector/runtime/protobuf_reader.hpp"

namespace tds::runtime {

namespace {

// Field numbers of onnx.proto.
namespace model_proto {
constexpr std::uint32_t IR_VERSION = 1;
constexpr std::uint32_t GRAPH = 7;
constexpr std::uint32_t OPSET_IMPORT = 8;
constexpr std::uint32_t METADATA_PROPS = 14;
}  // namespace model_proto
namespace operator_set_id {
constexpr std::uint32_t DOMAIN = 1;
constexpr std::uint32_t VERSION = 2;
}  // namespace operator_set_id
namespace string_entry {
constexpr std::uint32_t KEY = 1;
constexpr std::uint32_t VALUE = 2;
}  // namespace string_entry
namespace graph_proto {
constexpr std::uint32_t INITIALIZER = 5;
constexpr std::uint32_t INPUT = 11;
constexpr std::uint32_t OUTPUT = 12;
}  // namespace graph_proto
namespace tensor_proto {
constexpr std::uint32_t NAME = 8;
}
namespace value_info {
constexpr std::uint32_t NAME = 1;
constexpr std::uint32_t TYPE = 2;
}  // namespace value_info
namespace type_proto {
constexpr std::uint32_t TENSOR_TYPE = 1;
}
namespace tensor_type {
constexpr std::uint32_t SHAPE = 2;
}
namespace tensor_shape {
constexpr std::uint32_t DIM = 1;
}
namespace dimension {
constexpr std::uint32_t DIM_VALUE = 1;
}

// The wire type says how a value is stored: as one variable-length number, or as a length followed
// by that many bytes.
constexpr std::uint32_t WIRE_VARINT = 0;
constexpr std::uint32_t WIRE_LENGTH_DELIMITED = 2;

[[noreturn]] void not_onnx(const std::string& why) {
  throw std::runtime_error("not an ONNX model: " + why);
}

// Call this before using a field's `varint` or `bytes`, since the wire type decides which of them
// holds the value. Fields that are skipped aren't checked.
void expect_wire(const ProtobufField& field, std::uint32_t wire_type, const char* name) {
  if (field.wire_type != wire_type) not_onnx(std::string("wrong wire type for ") + name);
}

/// Reads the string field `number` of `message`, the last occurrence winning as in protobuf.
std::string string_field(std::string_view message, std::uint32_t number, const char* name) {
  // Stays empty when the field is missing, so callers can't tell a missing string from an empty
  // one.
  std::string value;
  ProtobufReader reader(message);
  while (auto field = reader.next()) {
    if (field->number != number) continue;
    expect_wire(*field, WIRE_LENGTH_DELIMITED, name);
    value = field->bytes;
  }
  return value;
}

/// Dimensions of a ValueInfoProto's tensor type; empty when it has none.
std::vector<std::optional<std::int64_t>> tensor_dims(std::string_view value_info_message) {
  std::vector<std::optional<std::int64_t>> dims;
  ProtobufReader info(value_info_message);
  while (auto type = info.next()) {
    if (type->number != value_info::TYPE) continue;
    expect_wire(*type, WIRE_LENGTH_DELIMITED, "ValueInfoProto.type");
    ProtobufReader type_reader(type->bytes);
    while (auto tensor = type_reader.next()) {
      if (tensor->number != type_proto::TENSOR_TYPE) continue;
      expect_wire(*tensor, WIRE_LENGTH_DELIMITED, "TypeProto.tensor_type");
      ProtobufReader tensor_reader(tensor->bytes);
      while (auto shape = tensor_reader.next()) {
        if (shape->number != tensor_type::SHAPE) continue;
        expect_wire(*shape, WIRE_LENGTH_DELIMITED, "TypeProto.Tensor.shape");
        // A repeated shape replaces the earlier one; without this its dimensions would be
        // appended.
        dims.clear();
        ProtobufReader shape_reader(shape->bytes);
        while (auto dim = shape_reader.next()) {
          if (dim->number != tensor_shape::DIM) continue;
          expect_wire(*dim, WIRE_LENGTH_DELIMITED, "TensorShapeProto.dim");
          // A dimension without a number, such as a symbolic batch size, stays absent but still
          // takes its place: (batch, 3, 480, 640) gives four entries, the first one absent.
          std::optional<std::int64_t> size;
          ProtobufReader dim_reader(dim->bytes);
          while (auto part = dim_reader.next()) {
            if (part->number != dimension::DIM_VALUE) continue;
            expect_wire(*part, WIRE_VARINT, "Dimension.dim_value");
            const auto value = static_cast<std::int64_t>(part->varint);
            // Zero and negative sizes count as unknown.
            size = value > 0 ? std::optional(value) : std::nullopt;
          }
          dims.push_back(size);
        }
      }
    }
  }
  return dims;
}

// Protobuf fields may come in any order, so the inputs are only collected during the walk and
// judged after it, when all initializer names are known. Output names are kept in file order.
void read_graph(std::string_view graph, OnnxModelFacts& facts) {
  std::vector<std::string> initializers;
  std::vector<std::string_view> inputs;
  ProtobufReader reader(graph);
  while (auto field = reader.next()) {
    switch (field->number) {
      case graph_proto::INITIALIZER:
        expect_wire(*field, WIRE_LENGTH_DELIMITED, "GraphProto.initializer");
        // Takes just the name out of the tensor; its weights are not copied.
        initializers.push_back(string_field(field->bytes, tensor_proto::NAME, "TensorProto.name"));
        break;
      case graph_proto::INPUT:
        expect_wire(*field, WIRE_LENGTH_DELIMITED, "GraphProto.input");
        // Keeps a view of the message, valid as long as the graph's bytes are.
        inputs.push_back(field->bytes);
        break;
      case graph_proto::OUTPUT:
        expect_wire(*field, WIRE_LENGTH_DELIMITED, "GraphProto.output");
        facts.output_names.push_back(
            string_field(field->bytes, value_info::NAME, "ValueInfoProto.name"));
        break;
      default:
        break;
    }
  }
  for (const auto input : inputs) {
    auto name = string_field(input, value_info::NAME, "ValueInfoProto.name");
    // A model may list its weights among the graph inputs as well. The first input that is no
    // initializer is taken as the model's real input, and later ones are ignored. When there is
    // none, the input facts are left untouched.
    if (std::find(initializers.begin(), initializers.end(), name) != initializers.end()) continue;
    facts.input_name = std::move(name);
    facts.input_shape = tensor_dims(input);
    return;
  }
}

}  // namespace

std::optional<std::string> OnnxModelFacts::metadata_value(std::string_view key) const {
  // Entries are kept in file order with duplicates, so the first one with this key wins.
  for (const auto& [k, v] : metadata) {
    if (k == key) return v;
  }
  return std::nullopt;
}

OnnxModelFacts read_onnx_model_facts(std::string_view file_bytes) {
  OnnxModelFacts facts;
  bool has_graph = false;
  try {
    ProtobufReader reader(file_bytes);
    while (auto field = reader.next()) {
      switch (field->number) {
        case model_proto::IR_VERSION:
          expect_wire(*field, WIRE_VARINT, "ModelProto.ir_version");
          facts.ir_version = static_cast<std::int64_t>(field->varint);
          break;
        case model_proto::GRAPH:
          expect_wire(*field, WIRE_LENGTH_DELIMITED, "ModelProto.graph");
          has_graph = true;
          read_graph(field->bytes, facts);
          break;
        case model_proto::OPSET_IMPORT: {
          expect_wire(*field, WIRE_LENGTH_DELIMITED, "ModelProto.opset_import");
          std::string domain;
          // Domain and version can come in either order, so both are held until the whole entry
          // has been read.
          std::optional<std::int64_t> version;
          ProtobufReader opset(field->bytes);
          while (auto part = opset.next()) {
            if (part->number == operator_set_id::DOMAIN) {
              expect_wire(*part, WIRE_LENGTH_DELIMITED, "OperatorSetIdProto.domain");
              domain = part->bytes;
            } else if (part->number == operator_set_id::VERSION) {
              expect_wire(*part, WIRE_VARINT, "OperatorSetIdProto.version");
              version = static_cast<std::int64_t>(part->varint);
            }
          }
          // The empty domain and `ai.onnx` both name the standard operator set. Versions of other
          // sets, such as `ai.onnx.ml`, must not overwrite it.
          if (version && (domain.empty() || domain == "ai.onnx")) facts.opset = version;
          break;
        }
        case model_proto::METADATA_PROPS:
          expect_wire(*field, WIRE_LENGTH_DELIMITED, "ModelProto.metadata_props");
          facts.metadata.emplace_back(
              string_field(field->bytes, string_entry::KEY, "StringStringEntryProto.key"),
              string_field(field->bytes, string_entry::VALUE, "StringStringEntryProto.value"));
          break;
        default:
          break;
      }
    }
  } catch (const ProtobufError& e) {
    not_onnx(e.what());
  }
  // Checked after the walk because either field may come last. Bytes that merely happen to parse
  // as protobuf are turned down here.
  if (facts.ir_version <= 0) not_onnx("no IR version");
  if (!has_graph) not_onnx("no graph");
  return facts;
}

}  // namespace tds::runtime
