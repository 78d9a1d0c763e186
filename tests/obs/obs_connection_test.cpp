#include "obs/obs_connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <set>
#include <thread>

#include "obs/fake_obs_server.hpp"
#include "support/run_awaitable.hpp"

namespace tds {
namespace {

using testing::FakeObsServer;
using testing::run_awaitable;
namespace asio = boost::asio;
using Socket = FakeObsServer::Socket;
namespace json = boost::json;
using namespace std::chrono_literals;

// Builds the Hello (op 0) that starts the opening. Challenge and salt are constants, so the
// authentication string for a given password is constant too and can be compared literally.
json::object hello(bool with_authentication) {
  json::object d{{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}};
  if (with_authentication)
    d["authentication"] = {{"challenge", "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="},
                           {"salt", "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI="}};
  return {{"d", d}, {"op", 0}};
}

// Plays the opening; returns the client's Identify.
json::object identify(Socket& ws, bool with_authentication) {
  // The order is fixed: the client answers Hello with Identify, and only then gets the op 2
  // message that accepts it. The received message is not checked here; the caller that cares
  // compares it.
  FakeObsServer::send(ws, hello(with_authentication));
  json::object message = FakeObsServer::receive(ws);
  FakeObsServer::send(ws, {{"d", {{"negotiatedRpcVersion", 1}}}, {"op", 2}});
  return message;
}

// Reads until the client closes the connection.
void drain(Socket& ws) {
  // An exception from receive is the only way out of the loop. It is swallowed because the
  // client's closing is the expected end of a script.
  try {
    for (;;) FakeObsServer::receive(ws);
  } catch (const std::exception&) {
  }
}

// Builds an answer (op 7) that takes its id and type from the request, so it matches that request
// unless the caller alters the copy it passes in. With empty data the responseData key is left out
// altogether, which the client has to treat as an empty object.
json::object response(const json::object& request, json::object status, json::object data = {}) {
  json::object d{{"requestId", request.at("d").at("requestId")},
                 {"requestStatus", std::move(status)},
                 {"requestType", request.at("d").at("requestType")}};
  if (!data.empty()) d["responseData"] = std::move(data);
  return {{"d", std::move(d)}, {"op", 7}};
}

// A connection to the fake server, opened on `io`.
std::shared_ptr<ObsConnection> open(asio::io_context& io, const FakeObsServer& server,
                                    std::string password = "",
                                    ObsConnection::Duration limit = ObsConnection::TIME_LIMIT) {
  return run_awaitable(io, ObsConnection::open("127.0.0.1", server.port(), password, limit));
}

// Blocks the test until the request has finished. A failed request comes out as an exception,
// which the tests catch or expect.
json::object request(asio::io_context& io, ObsConnection& connection, std::string_view type,
                     json::object data = {}) {
  return run_awaitable(io, connection.request(type, std::move(data)));
}

void close(asio::io_context& io, ObsConnection& connection) {
  run_awaitable(io, connection.close());
}

// The password is given in both rounds, but the client may send an authentication string only when
// Hello carried a challenge. The serialized text is compared, so the order of the keys counts as
// well. An eventSubscriptions of 0 asks for no events.
TEST(ObsConnection, IdentifiesWithTheAuthenticationStringAndAsksForNoEvents) {
  for (const bool with_authentication : {true, false}) {
    json::object seen;
    FakeObsServer server([&](Socket& ws) {
      seen = identify(ws, with_authentication);
      drain(ws);
    });
    asio::io_context io;
    const auto connection = open(io, server, "supersecretpassword");
    close(io, *connection);
    server.join();
    EXPECT_EQ(server.error, "");
    EXPECT_EQ(server.requested_subprotocol, "obswebsocket.json");
    EXPECT_EQ(
        json::serialize(seen),
        with_authentication
            ? R"({"op":1,"d":{"rpcVersion":1,"authentication":"1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=","eventSubscriptions":0}})"
            : R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":0}})");
  }
}

TEST(ObsConnection, MatchesAnswersByRequestIdAndReportsFailures) {
  std::vector<json::object> requests;
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    requests.push_back(FakeObsServer::receive(ws));
    FakeObsServer::send(ws, {{"d",
                              {{"eventData", {{"inputName", "wincap10"}}},
                               {"eventIntent", 8},
                               {"eventType", "InputCreated"}}},
                             {"op", 5}});
    FakeObsServer::send(ws, response(requests.back(), {{"code", 100}, {"result", true}},
                                     {{"propertyItems", json::array{}}}));

    requests.push_back(FakeObsServer::receive(ws));
    FakeObsServer::send(
        ws, response(requests.back(), {{"code", 601},
                                       {"comment", "A source already exists by that input name."},
                                       {"result", false}}));

    requests.push_back(FakeObsServer::receive(ws));
    FakeObsServer::send(ws, response(requests.back(), {{"code", 100}, {"result", true}}));
    drain(ws);
  });

  asio::io_context io;
  const auto cl = open(io, server);
  EXPECT_EQ(
      json::serialize(request(io, *cl, "GetInputPropertiesListPropertyItems",
                              {{"inputName", "window_getter_10"}, {"propertyName", "window"}})),
      R"({"propertyItems":[]})");
  try {
    request(io, *cl, "CreateInput", {{"inputName", "wincap10"}});
    ADD_FAILURE() << "a failed request must throw";
  } catch (const ObsRequestError& e) {
    EXPECT_EQ(e.code(), 601);
    EXPECT_EQ(e.comment(), "A source already exists by that input name.");
  }
  EXPECT_TRUE(request(io, *cl, "GetVersion").empty());
  close(io, *cl);
  server.join();

  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server.error, "");
  std::set<std::string> ids;
  for (const auto& request : requests) {
    EXPECT_EQ(request.at("op"), 6);
    ids.insert(std::string(request.at("d").at("requestId").as_string()));
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(json::serialize(requests[0].at("d").at("requestData")),
            R"({"inputName":"window_getter_10","propertyName":"window"})");
}

TEST(ObsConnection, ConnectionClosedByObsIsAnError) {
  FakeObsServer server([&](Socket& ws) {
    FakeObsServer::send(ws, hello(true));
    FakeObsServer::receive(ws);
    // Beast's close_code has no named value for 4009, hence the cast. The number has to reach the
    // caller both as code() and within the text of what().
    ws.close(boost::beast::websocket::close_reason(
        static_cast<boost::beast::websocket::close_code>(4009), "Authentication failed."));
  });
  asio::io_context io;
  try {
    open(io, server, "wrong");
    ADD_FAILURE() << "identification must fail";
  } catch (const ObsClosedError& e) {
    EXPECT_EQ(e.code(), 4009);
    EXPECT_NE(std::string(e.what()).find("4009"), std::string::npos) << e.what();
  }
}

// An answer to a request id that this connection never used: no request will ever be answered.
TEST(ObsConnection, AnswerToARequestIdNeverAskedEndsTheConnection) {
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    json::object request = FakeObsServer::receive(ws);
    request["d"].as_object()["requestId"] = "01";
    FakeObsServer::send(ws, response(request, {{"code", 100}, {"result", true}}));
    drain(ws);
  });
  asio::io_context io;
  const auto cl = open(io, server);
  try {
    request(io, *cl, "GetVersion");
    ADD_FAILURE() << "the request must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), R"(OBS answered request id "01" that was never asked)");
  }
  EXPECT_FALSE(cl->is_open());
  close(io, *cl);
}

// How a request gives up waiting for its answer.
enum class GivingUp { TIME_LIMIT, CANCELLED };

class ObsConnectionGivingUp : public ::testing::TestWithParam<GivingUp> {};

// A request that runs out of time or is cancelled fails alone; its late answer finds no slot and
// is dropped, and the next request gets its own answer.
TEST_P(ObsConnectionGivingUp, LateAnswerFailsOnlyItsRequestAndIsDropped) {
  // Holds the unanswered request until the script answers it, after the second request has
  // arrived.
  std::optional<json::object> late;
  asio::io_context io;
  asio::cancellation_signal cancel;
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    late = FakeObsServer::receive(ws);  // answered only after the next request has come
    // The script is not on the thread that runs io, and a cancellation_signal must not be emitted
    // while that thread uses it; posting moves the emit there. The request has already been
    // received at this point, so the client is waiting for the answer when it is cancelled.
    if (GetParam() == GivingUp::CANCELLED)
      asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
    const json::object next = FakeObsServer::receive(ws);
    // The late answer goes out first, while "GetStats" is the request being waited for. A client
    // that took whatever came next would return {"late": true} for it.
    FakeObsServer::send(ws, response(*late, {{"code", 100}, {"result", true}}, {{"late", true}}));
    FakeObsServer::send(ws, response(next, {{"code", 100}, {"result", true}}, {{"next", true}}));
    drain(ws);
  });
  // With 300ms the limit ends the request. In the cancelled case 60s lies well beyond the 10s that
  // io is run below, so the limit cannot be what ends it.
  const auto cl = open(io, server, "", GetParam() == GivingUp::TIME_LIMIT ? 300ms : 60s);
  try {
    if (GetParam() == GivingUp::TIME_LIMIT) {
      request(io, *cl, "GetVersion");
    } else {
      // The signal's slot is bound to the completion handler, which is how co_spawn gets the
      // cancellation. The handler rethrows the request's failure, so it leaves run_for and lands
      // in the same catch as in the time limit case.
      asio::co_spawn(
          io, cl->request("GetVersion"),
          asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr e, json::object) {
            if (e) std::rethrow_exception(e);
          }));
      // An io_context that has stopped or run out of work returns from run_for at once until it is
      // restarted.
      io.restart();
      io.run_for(10s);
    }
    ADD_FAILURE() << "an unanswered request must fail";
  } catch (const std::exception& e) {
    // Only the time limit has a text to check; a cancelled request may fail with any
    // std::exception.
    if (GetParam() == GivingUp::TIME_LIMIT) {
      EXPECT_NE(std::string(e.what()).find("no answer"), std::string::npos) << e.what();
    }
  }
  // Giving up on one request must not close the connection that later requests use.
  EXPECT_TRUE(cl->is_open());
  EXPECT_EQ(json::serialize(request(io, *cl, "GetStats")), R"({"next":true})");
  close(io, *cl);
  server.join();
  EXPECT_EQ(server.error, "");
}

INSTANTIATE_TEST_SUITE_P(Ways, ObsConnectionGivingUp,
                         ::testing::Values(GivingUp::TIME_LIMIT, GivingUp::CANCELLED));

// Four requests are started together, and the script checks that each one reaches it only after
// the one before was answered.
TEST(ObsConnection, ConcurrentRequestsGoOutOneAtATimeInOrder) {
  std::vector<std::string> order;
  bool overlapped = false;
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    for (int i = 0; i < 4; ++i) {
      const json::object request = FakeObsServer::receive(ws);
      order.emplace_back(request.at("d").at("requestType").as_string());
      // Anything that arrives before this answer was sent while a request was in flight.
      std::this_thread::sleep_for(50ms);
      // Counts bytes waiting unread on the TCP socket below the WebSocket. The flag stays set once
      // raised, so one early request in any of the four rounds fails the test.
      overlapped = overlapped || ws.next_layer().available() > 0;
      FakeObsServer::send(ws, response(request, {{"code", 100}, {"result", true}}));
    }
    drain(ws);
  });
  asio::io_context io;
  const auto cl = open(io, server);
  int answered = 0;
  // None of the coroutines can finish in this loop, since io is not running yet. All four requests
  // are therefore pending when it starts.
  for (const char* type : {"First", "Second", "Third", "Fourth"})
    asio::co_spawn(io, cl->request(type), [&](std::exception_ptr e, json::object) {
      EXPECT_FALSE(e);
      ++answered;
    });
  io.restart();
  // Stops at the fourth answer instead of waiting for io to run out of work. If nothing happens
  // for 10s, run_one_for returns 0, and a hanging request shows up as a wrong count below.
  while (answered < 4 && io.run_one_for(10s) > 0) {
  }
  close(io, *cl);
  server.join();
  EXPECT_EQ(answered, 4);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(order, (std::vector<std::string>{"First", "Second", "Third", "Fourth"}));
}

// The time limit has to cover the opening as well, not just requests: the client waits for a Hello
// that does not come.
TEST(ObsConnection, SilentServerFailsTheConnectionAtTheTimeLimit) {
  FakeObsServer server([&](Socket& ws) { drain(ws); });  // never says Hello
  asio::io_context io;
  EXPECT_THROW(open(io, server, "", 300ms), std::runtime_error);
}

// The first request fails while it waits, because the connection breaks under it; the second is
// made on a connection already known to be closed. Both have to throw instead of waiting for an
// answer.
TEST(ObsConnection, ClosedConnectionFailsEveryLaterRequest) {
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    FakeObsServer::receive(ws);
    // Closes the TCP socket itself, so the client gets no WebSocket close frame and no close code.
    ws.next_layer().close();  // gone without an answer
  });
  asio::io_context io;
  const auto cl = open(io, server);
  EXPECT_THROW(request(io, *cl, "GetVersion"), std::exception);
  EXPECT_FALSE(cl->is_open());
  EXPECT_THROW(request(io, *cl, "GetVersion"), std::exception);
  server.join();
}

TEST(ObsConnection, OversizedAnswerFailsTheRequest) {
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    const auto request = FakeObsServer::receive(ws);
    // The image data alone is as long as the limit, so the JSON around it takes the whole message
    // over.
    const std::string huge(ObsConnection::MAX_MESSAGE_SIZE, 'A');
    try {
      FakeObsServer::send(
          ws, response(request, {{"code", 100}, {"result", true}}, {{"imageData", huge}}));
    } catch (const std::exception&) {
      // the client may drop the connection before all of it is written
    }
    drain(ws);
  });
  asio::io_context io;
  const auto cl = open(io, server);
  EXPECT_THROW(request(io, *cl, "GetSourceScreenshot"), std::exception);
  // Closing has to work after the failed request too, whether or not that failure has already
  // ended the connection.
  close(io, *cl);
}

}  // namespace
}  // namespace tds
