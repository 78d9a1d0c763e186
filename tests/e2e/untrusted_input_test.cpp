// Outside input within limits, end to end: HTTP requests with bodies, idle and unfinished
// connections, descriptors running out, pictures from OBS that would decode to gigabytes, and
// OBS's faults, each named in the log.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <fstream>
#include <functional>
#include <list>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "obs/fake_obs_server.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
namespace asio = boost::asio;
namespace json = boost::json;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

std::size_t count(const Lines& lines, std::string_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// A /proc/<pid>/status value in kB ("VmRSS", "VmHWM").
long status_kb(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(std::string(key) + ":")) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// A service started with at most `limit` descriptors; this program keeps its own limit.
struct LimitedService {
  LimitedService(const WorkDir& work, rlim_t limit) : own(lowered(limit)), service(work) {
    setrlimit(RLIMIT_NOFILE, &own);
  }

  // Lowers this program's limit, for the programs it starts, and gives the limit it had.
  static rlimit lowered(rlim_t limit) {
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    rlimit lower = own;
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lower);
    return own;
  }

  rlimit own;
  Service service;
};

// A connection to the service, once it listens.
tcp::socket connected(asio::io_context& io, int port) {
  tcp::socket socket(io);
  boost::system::error_code ec;
  wait_until([&] {
    socket.close(ec);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    return !ec;
  });
  if (ec) throw boost::system::system_error(ec);
  return socket;
}

// The answer's head, read until the blank line.
std::string answer_head(tcp::socket& socket) {
  std::string head;
  boost::system::error_code ec;
  asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", ec);
  return head.substr(0, head.find("\r\n\r\n") + 2);
}

// ---- HTTP ------------------------------------------------------------------------------------

// A request with a body is answered as soon as its headers are in, while the body is still on its
// way, and the connection closes.
TEST(UntrustedInputTest, RequestWithABodyIsAnsweredAtItsHeaders) {
  WorkDir work(scenario_json({SimWindow("Notes")}));
  Service service(work);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(service.port()) + "\r\n";
  const struct {
    const char* head;
    const char* status;
  } cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 1000000\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET / HTTP/1.1\r\nContent-Length: 500000\r\n", "HTTP/1.1 413 Payload Too Large"},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    tcp::socket socket = connected(io, service.port());
    asio::write(socket, asio::buffer(std::string(c.head) + host + "\r\n" + std::string(1000, 'x')));
    const std::string head = answer_head(socket);
    EXPECT_TRUE(head.starts_with(std::string(c.status) + "\r\n")) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
    // The rest of the body is not waited for: the service ends the connection.
    std::array<char, 4096> rest;
    boost::system::error_code ec;
    while (!ec) socket.read_some(asio::buffer(rest), ec);
  }
  EXPECT_EQ(http_get(service.port(), "/").status, 200);
}

// 300 connections in the middle of a large body and 1000 idle ones, more than the service's 1024
// descriptors: a WebSocket client is served all the same, and the service's memory stays low.
TEST(UntrustedInputTest, UnfinishedBodiesAndIdleSocketsDoNotKeepAClientOut) {
  WorkDir work(scenario_json({SimWindow("Notes")}));
  LimitedService limited(work, 1024);
  Service& service = limited.service;
  ASSERT_TRUE(service.wait_for_line("Serving..."));
  const long rss_before = status_kb(service.pid(), "VmRSS");

  asio::io_context io;
  std::list<tcp::socket> sockets;
  const std::string body_start =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port()) +
      "\r\nContent-Length: 1048576\r\n\r\n" + std::string(900000, 'b');
  struct Unfinished {
    tcp::socket socket;
    std::size_t sent = 0;
  };
  std::list<Unfinished> bodies;
  for (int i = 0; i < 300; ++i) {
    bodies.push_back({connected(io, service.port())});
    bodies.back().socket.non_blocking(true);
  }
  // Round after round, each sends what its socket takes, until it has sent its part or fails.
  for (int round = 0; round < 2000 && !bodies.empty(); ++round) {
    for (auto body = bodies.begin(); body != bodies.end();) {
      boost::system::error_code ec;
      body->sent += body->socket.write_some(asio::buffer(body_start) + body->sent, ec);
      const bool done = (ec && ec != asio::error::would_block) || body->sent == body_start.size();
      if (done) sockets.push_back(std::move(body->socket));
      body = done ? bodies.erase(body) : std::next(body);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& body : bodies) sockets.push_back(std::move(body.socket));
  for (int i = 0; i < 1000; ++i) sockets.emplace_back(connected(io, service.port()));

  WsClient client(service.port());
  ASSERT_EQ(client.receive(std::chrono::seconds(60)), STARTED);
  client.send_text(R"({"name": "get_windows"})");
  EXPECT_NO_THROW(client.receive_until(is_message("response", "get_windows")));
  // Without the limits, the bodies alone took some 280 MB.
  EXPECT_LT(status_kb(service.pid(), "VmHWM") - rss_before, 64 * 1024);
  EXPECT_EQ(count(service.lines(), "Error: Too many open files"), 0u);
}

// Out of descriptors, the service says so once, serves the connections it has, and accepts again
// once descriptors are free.
TEST(UntrustedInputTest, RunningOutOfDescriptorsIsLoggedOncePerEpisode) {
  WorkDir work(scenario_json({SimWindow("Notes")}));
  LimitedService limited(work, 32);
  Service& service = limited.service;
  ASSERT_TRUE(service.wait_for_line("Serving..."));
  asio::io_context io;
  std::list<tcp::socket> idle;
  for (int i = 0; i < 40; ++i) idle.emplace_back(connected(io, service.port()));
  const std::string out_of_descriptors =
      "Cannot accept connections: Too many open files; serving the open ones and trying again";
  ASSERT_TRUE(service.wait_for_line(out_of_descriptors)) << testing::PrintToString(service.lines());
  // Several attempts fail meanwhile (10 ms, 20 ms, ... apart).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  idle.clear();
  EXPECT_EQ(http_get(service.port(), "/").status, 200);
  // The service printed the line before it answered; its capture here may come later.
  const auto accepting_again = [&] {
    const Lines lines = service.lines();
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Accepting connections again, after ");
    });
  };
  EXPECT_TRUE(wait_until(accepting_again)) << testing::PrintToString(service.lines());
  const Lines lines = service.lines();
  EXPECT_EQ(count(lines, out_of_descriptors), 1u) << testing::PrintToString(lines);
}

// ---- A fake OBS ------------------------------------------------------------------------------

using Socket = FakeObsServer::Socket;
const std::string WINDOW = SimWindow("Notes").identifier();

json::object answer(const json::object& request, json::object data = {}) {
  json::object d{{"requestId", request.at("d").at("requestId")},
                 {"requestStatus", {{"code", 100}, {"result", true}}},
                 {"requestType", request.at("d").at("requestType")}};
  if (!data.empty()) d["responseData"] = std::move(data);
  return {{"op", 7}, {"d", std::move(d)}};
}

const json::object HELLO = {{"op", 0},
                            {"d", {{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}}}};

// Plays OBS with one window and the inputs the service expects, until the service leaves. A
// request that `misbehave` takes (returning true) gets its answer there; `screenshot` gives the
// picture bytes of a GetSourceScreenshot.
using Misbehaviour = std::function<bool(Socket&, const json::object& request)>;
using Pictures = std::function<std::string(const json::object& request_data)>;

void play_obs(Socket& ws, const Misbehaviour& misbehave, const Pictures& pictures) {
  FakeObsServer::send(ws, HELLO);
  FakeObsServer::receive(ws);
  FakeObsServer::send(ws, {{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}});
  try {
    for (;;) {
      const json::object request = FakeObsServer::receive(ws);
      if (misbehave && misbehave(ws, request)) continue;
      const json::string& type = request.at("d").at("requestType").as_string();
      json::object data;
      if (type == "GetSceneList") data["scenes"] = {{{"sceneName", "Scene"}}};
      if (type == "GetInputList")
        data["inputs"] = {{{"inputName", "window_getter_10"}},
                          {{"inputName", "window_getter_game"}}};
      if (type == "GetInputPropertiesListPropertyItems")
        data["propertyItems"] = {{{"itemName", "Notes"}, {"itemValue", WINDOW}}};
      if (type == "GetSourceScreenshot") {
        const auto& asked = request.at("d").at("requestData").as_object();
        const std::string format(asked.at("imageFormat").as_string());
        data["imageData"] = "data:image/" + format + ";base64," + pictures(asked);
      }
      FakeObsServer::send(ws, answer(request, std::move(data)));
    }
  } catch (const std::exception&) {
    // The service has gone.
  }
}

// A picture of `width` x `height` as OBS would encode it, base64.
std::string picture(const std::string& extension, int width, int height, int value) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(extension, cv::Mat(height, width, CV_8UC3, cv::Scalar::all(value)), bytes);
  return tds::base64_encode(bytes);
}

void append_chunk(Bytes& png, std::string_view type, const Bytes& data) {
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((v >> shift) & 0xFF);
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  put32(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
}

// A valid black PNG of `width` x `height` in about a thousandth of its pixels' size: its zlib
// stream repeats one fully flushed block of 1 MiB of zeros.
Bytes png_bomb(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t raw = std::uint64_t{height} * (1 + 3 * std::uint64_t{width});
  const Bytes zeros(1 << 20);
  z_stream z{};
  deflateInit(&z, 9);
  const auto deflated = [&](std::size_t size, int flush) {
    Bytes out(size / 500 + 4096);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    return Bytes(out.data(), z.next_out);
  };
  Bytes stream = deflated(zeros.size(), Z_FULL_FLUSH);  // with the zlib header
  const Bytes block = deflated(zeros.size(), Z_FULL_FLUSH);
  for (std::uint64_t i = 1; i < raw / zeros.size(); ++i)
    stream.insert(stream.end(), block.begin(), block.end());
  const Bytes last = deflated(raw % zeros.size(), Z_FINISH);
  deflateEnd(&z);
  stream.insert(stream.end(), last.begin(), last.end());
  stream.resize(stream.size() - 4);  // deflate's checksum, of what it was given
  const std::uint32_t adler = static_cast<std::uint32_t>((raw % 65521) << 16 | 1);  // of zeros
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back((adler >> shift) & 0xFF);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13);
  for (int i = 0; i < 4; ++i) {
    header[i] = (width >> (24 - 8 * i)) & 0xFF;
    header[4 + i] = (height >> (24 - 8 * i)) & 0xFF;
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", stream);
  append_chunk(png, "IEND", {});
  return png;
}

// A small JPEG whose frame header declares `width` x `height`.
std::string jpeg_declaring(std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(".jpg", cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(90)), bytes);
  const std::array<std::uint8_t, 2> sof = {0xFF, 0xC0};
  const auto at = std::search(bytes.begin(), bytes.end(), sof.begin(), sof.end()) - bytes.begin();
  bytes[at + 5] = height >> 8;
  bytes[at + 6] = height & 0xFF;
  bytes[at + 7] = width >> 8;
  bytes[at + 8] = width & 0xFF;
  return tds::base64_encode(bytes);
}

// A service whose OBS is `obs`; the program it launches as OBS does nothing.
struct ServiceOfFakeObs {
  explicit ServiceOfFakeObs(FakeObsServer& obs)
      : work({}, {.obs_binary = "/bin/true", .obs_port = obs.port()}), service(work) {}

  WorkDir work;
  Service service;
};

// OBS answers the 480x480 blankness test with a PNG that decodes to 20000x20000 (1.2 GB): it is
// not decoded, one line says so, and the screenshots are answered.
TEST(UntrustedInputTest, PngBombFromObsIsNotDecoded) {
  const Bytes small_bomb = png_bomb(300, 200);
  const cv::Mat decoded = cv::imdecode(small_bomb, cv::IMREAD_COLOR);
  ASSERT_EQ(decoded.size(), cv::Size(300, 200)) << "the bomb must be a valid PNG";
  EXPECT_EQ(cv::countNonZero(decoded.reshape(1)), 0);
  const std::string bomb = tds::base64_encode(png_bomb(20000, 20000));
  const std::string frame = picture(".jpg", 1280, 720, 90);
  FakeObsServer obs([&](Socket& ws) {
    play_obs(ws, {}, [&](const json::object& asked) {
      return asked.at("imageFormat") == "png" ? bomb : frame;
    });
  });
  ServiceOfFakeObs fake(obs);
  ASSERT_TRUE(fake.service.wait_for_line("Serving..."));
  const long rss_before = status_kb(fake.service.pid(), "VmRSS");
  WsClient client(fake.service.port());
  ASSERT_EQ(client.receive(std::chrono::seconds(60)), STARTED);
  for (int i = 0; i < 3; ++i) {
    client.send_text(R"({"name": "get_screenshot"})");
    const auto shot = client.receive_until(is_message("response", "get_screenshot"));
    EXPECT_EQ(shot.at("data").at("screenshot").as_string(), "data:image/jpg;base64," + frame);
  }
  const Lines lines = fake.service.lines();
  EXPECT_EQ(count(lines,
                  "OBS's picture of wincap10 is 20000x20000, more than 960x960: not decoded "
                  "(480x480 asked for)"),
            1u)
      << testing::PrintToString(lines);
  EXPECT_LT(status_kb(fake.service.pid(), "VmHWM") - rss_before, 200 * 1024);
}

// The detector's frames come as a JPEG declaring 20000x20000: not decoded, one line, and the
// detector's start fails with a reason instead of an OpenCV assertion.
TEST(UntrustedInputTest, OversizedJpegFrameIsNotDecoded) {
  const std::string blank_test = picture(".png", 480, 480, 90);
  const std::string oversized = jpeg_declaring(20000, 20000);
  FakeObsServer obs([&](Socket& ws) {
    play_obs(ws, {}, [&](const json::object& asked) {
      return asked.at("imageFormat") == "png" ? blank_test : oversized;
    });
  });
  ServiceOfFakeObs fake(obs);
  WsClient client(fake.service.port());
  ASSERT_EQ(client.receive(std::chrono::seconds(60)), STARTED);
  client.send_text(R"({"name": "start_detector"})");
  EXPECT_TRUE(client.wait_closed());
  EXPECT_TRUE(fake.service.wait_for_line("Error: the first frame could not be decoded"));
  EXPECT_EQ(count(fake.service.lines(),
                  "OBS's picture of wincap10 is 20000x20000, more than 2560x1440: not decoded "
                  "(1280x720 asked for)"),
            1u)
      << testing::PrintToString(fake.service.lines());
}

// ---- OBS's faults, each with the line it gives -------------------------------------------------

struct ObsFault {
  const char* name;
  std::function<void(Socket&)> play;  ///< OBS's side of the connection
  std::string line;                   ///< what the service prints for it
  /// Whether the client is started, and then sends `request` (if any) and sees its connection
  /// end.
  bool started = false;
  std::string request = {};
};

void PrintTo(const ObsFault& fault, std::ostream* os) {
  *os << fault.name;
}

// Sends `hello` as OBS's Hello, then waits for the service to leave.
std::function<void(Socket&)> hello_of(std::string hello, bool binary = false) {
  return [hello, binary](Socket& ws) {
    ws.binary(binary);
    ws.write(asio::buffer(hello));
    try {
      for (;;) FakeObsServer::receive(ws);
    } catch (const std::exception&) {
    }
  };
}

// Plays OBS, misbehaving at the first request of `type`.
std::function<void(Socket&)> at_request(std::string type, Misbehaviour misbehave) {
  return [type, misbehave](Socket& ws) {
    const std::string frame = picture(".jpg", 1280, 720, 90);
    play_obs(
        ws,
        [&, done = false](Socket& socket, const json::object& request) mutable {
          if (done || request.at("d").at("requestType").as_string() != type) return false;
          done = true;
          return misbehave(socket, request);
        },
        [&](const json::object& asked) {
          return asked.at("imageFormat") == "png" ? picture(".png", 480, 480, 90) : frame;
        });
  };
}

class ObsFaultLineTest : public ::testing::TestWithParam<ObsFault> {};

TEST_P(ObsFaultLineTest, NamesTheFault) {
  FakeObsServer obs(GetParam().play);
  ServiceOfFakeObs fake(obs);
  WsClient client(fake.service.port());
  if (GetParam().started) {
    ASSERT_EQ(client.receive(std::chrono::seconds(60)), STARTED);
    if (!GetParam().request.empty()) client.send_text(GetParam().request);
    EXPECT_TRUE(client.wait_closed());
  }
  EXPECT_TRUE(fake.service.wait_for_line(GetParam().line))
      << testing::PrintToString(fake.service.lines());
}

const std::string SCREENSHOT = R"({"name": "get_screenshot"})";

const auto SEND_GARBAGE = [](Socket& ws, const json::object&) {
  ws.text(true);
  ws.write(asio::buffer(std::string("<html>")));
  return true;
};

INSTANTIATE_TEST_SUITE_P(
    Faults, ObsFaultLineTest,
    ::testing::Values(
        ObsFault{"HelloNotJson", hello_of("garbage"),
                 "OBS client creation failed: OBS sent a message that is not JSON (syntax error)"},
        ObsFault{"HelloBinary", hello_of("\x01\x02", true),
                 "OBS client creation failed: OBS sent a message that is not JSON (syntax error)"},
        ObsFault{"HelloWrongOp", hello_of(R"({"op": 5, "d": {}})"),
                 "OBS client creation failed: OBS's Hello is malformed: op 5 where Hello has op 0"},
        ObsFault{"HelloWithoutD", hello_of(R"({"op": 0})"),
                 R"(OBS client creation failed: OBS's Hello is malformed: no object "d")"},
        ObsFault{"HelloWithBrokenAuthentication",
                 hello_of(R"({"op": 0, "d": {"rpcVersion": 1, "authentication": {"salt": 1}}})"),
                 R"(OBS client creation failed: OBS's Hello is malformed: "authentication" )"
                 R"(without a text "challenge" and "salt")"},
        ObsFault{"AnswerNotJson", at_request("GetVersion", SEND_GARBAGE),
                 "OBS connection failed: OBS sent a message that is not JSON (syntax error)"},
        ObsFault{"AnswerToARequestNeverAsked",
                 at_request("GetVersion",
                            [](Socket& ws, const json::object& request) {
                              json::object wrong = answer(request);
                              wrong["d"].as_object()["requestId"] = "999";
                              FakeObsServer::send(ws, wrong);
                              return true;
                            }),
                 R"(OBS connection failed: OBS answered request id "999" that was never asked)"},
        ObsFault{"WindowListWithoutItems",
                 at_request("GetInputPropertiesListPropertyItems",
                            [](Socket& ws, const json::object& request) {
                              FakeObsServer::send(ws, answer(request));
                              return true;
                            }),
                 "Error: OBS's answer to GetInputPropertiesListPropertyItems lacks propertyItems",
                 true},
        ObsFault{"ClosedDuringAScreenshot",
                 at_request("GetSourceScreenshot",
                            [](Socket& ws, const json::object&) -> bool {
                              ws.next_layer().close();
                              throw std::runtime_error("closed");
                            }),
                 "Error: OBS closed the connection during GetSourceScreenshot (End of file)", true,
                 SCREENSHOT},
        ObsFault{"ScreenshotNotADataUrl",
                 at_request("GetSourceScreenshot",
                            [](Socket& ws, const json::object& request) {
                              FakeObsServer::send(ws, answer(request, {{"imageData", "nothing"}}));
                              return true;
                            }),
                 "Error: OBS's picture of wincap10 is no data URL with a payload (data URL without "
                 "a comma)",
                 true, SCREENSHOT},
        ObsFault{"ScreenshotWithoutImageData",
                 at_request("GetSourceScreenshot",
                            [](Socket& ws, const json::object& request) {
                              FakeObsServer::send(ws, answer(request, {{"imageData", 5}}));
                              return true;
                            }),
                 "Error: OBS's answer to GetSourceScreenshot has imageData that is not a string",
                 true, SCREENSHOT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
