// The ONNX model file reader and the exporter metadata read from it. Both fail only with
// std::runtime_error and never read outside the file's bytes. The same bytes also go straight to
// the metadata literal parsers, which a mutated model file reaches only rarely.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "text_detector/runtime/model_info.hpp"
#include "text_detector/runtime/onnx_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    if (tds::runtime::parse_names(bytes).empty()) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  if (const auto imgsz = tds::runtime::parse_imgsz(bytes))
    if (imgsz->height <= 0 || imgsz->width <= 0) __builtin_trap();
  if (const auto stride = tds::runtime::parse_stride(bytes))
    if (*stride <= 0) __builtin_trap();

  tds::runtime::OnnxModelFacts facts;
  try {
    facts = tds::runtime::read_onnx_model_facts(bytes);
  } catch (const std::runtime_error&) {
    return 0;
  }
  try {
    const auto info = tds::runtime::read_model_info(facts);
    if (info.imgsz && (info.imgsz->height <= 0 || info.imgsz->width <= 0)) __builtin_trap();
    if (info.stride && *info.stride <= 0) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
