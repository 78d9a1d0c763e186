# The fuzz targets and the project sources each one exercises, relative to src/. Shared by the
# libFuzzer build (fuzz/CMakeLists.txt) and the corpus replay of the test suite.
set(TDS_FUZZ_TARGETS request_reader data_url obs_message onnx_metadata picture_header)
set(TDS_FUZZ_SOURCES_request_reader text_detection_server/protocol.cpp common/json_read.cpp
                                    common/json_text.cpp common/utf8.cpp)
set(TDS_FUZZ_SOURCES_data_url obs/data_url.cpp common/base64.cpp)
set(TDS_FUZZ_SOURCES_obs_message obs/obs_messages.cpp obs/obs_auth.cpp platform/crypto.cpp
                                 common/base64.cpp common/json_read.cpp common/json_text.cpp
                                 common/utf8.cpp)
set(TDS_FUZZ_SOURCES_onnx_metadata text_detector/runtime/protobuf_reader.cpp
                                   text_detector/runtime/onnx_metadata.cpp
                                   text_detector/runtime/model_info.cpp common/utf8.cpp)
set(TDS_FUZZ_SOURCES_picture_header obs/picture_header.cpp)
