#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tds::runtime {

/// One field of a protobuf message as it lies on the wire.
struct ProtobufField {
  std::uint32_t number = 0;
  std::uint32_t wire_type = 0;
  std::uint64_t varint = 0;  ///< value of a varint, 32-bit or 64-bit field
  std::string_view bytes;    ///< payload of a length-delimited field
};

/// Raised for bytes that are not a well-formed protobuf message.
struct ProtobufError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Walks the fields of one serialized protobuf message, never reading past its end.
/// Malformed data (bad varint, length past the end, group or unknown wire type) makes
/// `next` throw ProtobufError.
class ProtobufReader {
 public:
  explicit ProtobufReader(std::string_view message) : data_(message) {}

  /// The next field, or nothing at the end of the message.
  std::optional<ProtobufField> next();

 private:
  std::uint64_t read_varint();
  std::string_view take(std::uint64_t count);

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace tds::runtime
