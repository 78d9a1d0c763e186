/*
 * Splits a serialized protobuf message into fields by moving one position forward through a view
 * of its bytes. A call reads a key, checks the field number, then reads the value in the form the
 * key's wire type calls for. Nested messages are not entered: their payload comes back as a view
 * into the caller's buffer, which must outlive it.
 */
#include "text_detector/runtime/protobuf_reader.hpp"

#include <string>

namespace tds::runtime {

namespace {

constexpr std::uint32_t WIRE_VARINT = 0;
constexpr std::uint32_t WIRE_FIXED64 = 1;
constexpr std::uint32_t WIRE_LENGTH_DELIMITED = 2;
constexpr std::uint32_t WIRE_FIXED32 = 5;
constexpr int MAX_VARINT_BYTES = 10;

[[noreturn]] void malformed(const char* what) {
  throw ProtobufError(std::string("malformed protobuf data: ") + what);
}

}  // namespace

std::uint64_t ProtobufReader::read_varint() {
  std::uint64_t value = 0;
  for (int i = 0; i < MAX_VARINT_BYTES; ++i) {
    if (pos_ >= data_.size()) malformed("varint runs past the end");
    const auto byte = static_cast<unsigned char>(data_[pos_++]);
    // The low seven bits come first: the bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  malformed("varint longer than 10 bytes");
}

std::string_view ProtobufReader::take(std::uint64_t count) {
  // Comparing with the bytes left can't overflow, as pos_ + count could for a huge length; pos_
  // never passes the size, so the subtraction can't wrap.
  if (count > data_.size() - pos_) malformed("field runs past the end");
  const auto piece = data_.substr(pos_, static_cast<std::size_t>(count));
  pos_ += static_cast<std::size_t>(count);
  return piece;
}

std::optional<ProtobufField> ProtobufReader::next() {
  if (pos_ >= data_.size()) return std::nullopt;
  const std::uint64_t key = read_varint();
  ProtobufField field;
  field.wire_type = static_cast<std::uint32_t>(key & 0x7);
  const std::uint64_t number = key >> 3;
  if (number == 0 || number > 0x1fffffff) malformed("bad field number");
  field.number = static_cast<std::uint32_t>(number);
  switch (field.wire_type) {
    case WIRE_VARINT:
      field.varint = read_varint();
      break;
    case WIRE_FIXED64:
    case WIRE_FIXED32: {
      const auto raw = take(field.wire_type == WIRE_FIXED64 ? 8 : 4);
      // The bytes are little-endian, so the last one is folded in first and ends up highest.
      for (std::size_t i = raw.size(); i-- > 0;) {
        field.varint = (field.varint << 8) | static_cast<unsigned char>(raw[i]);
      }
      break;
    }
    case WIRE_LENGTH_DELIMITED:
      field.bytes = take(read_varint());
      break;
    default:
      malformed("unsupported wire type");
  }
  return field;
}

}  // namespace tds::runtime
