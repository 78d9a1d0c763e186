/*
 * Runs the blocking ObsRequestClient against a FakeObsServer scripted by a lambda in each test.
 * The constructor connects and identifies, so a failed opening throws there, and request returns
 * the answer's data or throws. The script has to run beside the test thread, which is blocked in
 * these calls meanwhile. Where a script ends in drain, disconnect lets it finish, and joining the
 * server afterwards makes the variables it captured ready to read. Unlike a connection that
 * outlives a request's time limit, this client is unusable after one.
 */
#include "obs/obs_request_client.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <set>

#include "obs/fake_obs_server.hpp"

namespace tds {
namespace {

using testing::FakeObsServer;
using Socket = FakeObsServer::Socket;
namespace json = boost::json;
using namespace std::chrono_literals;

// The fixed challenge and salt make the expected authentication string a constant. Without them
// Hello asks for no authentication.
json::object hello(bool with_authentication) {
  json::object d{{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}};
  if (with_authentication)
    d["authentication"] = {{"challenge", "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="},
                           {"salt", "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI="}};
  return {{"d", d}, {"op", 0}};
}

// Plays the opening; returns the client's Identify.
json::object identify(Socket& ws, bool with_authentication) {
  // Hello has to go out before the receive, because the client sends its Identify in reply to it;
  // waiting first would leave both sides waiting.
  FakeObsServer::send(ws, hello(with_authentication));
  json::object message = FakeObsServer::receive(ws);
  FakeObsServer::send(ws, {{"d", {{"negotiatedRpcVersion", 1}}}, {"op", 2}});
  return message;
}

// Reads until the client closes the connection.
void drain(Socket& ws) {
  // Keeps the script, and with it the connection, going until receive throws because the client
  // has gone.
  try {
    for (;;) FakeObsServer::receive(ws);
  } catch (const std::exception&) {
  }
}

// Copies id and type from the request so that the client can match the answer. Empty data leaves
// out responseData instead of sending an empty object.
json::object response(const json::object& request, json::object status, json::object data = {}) {
  json::object d{{"requestId", request.at("d").at("requestId")},
                 {"requestStatus", std::move(status)},
                 {"requestType", request.at("d").at("requestType")}};
  if (!data.empty()) d["responseData"] = std::move(data);
  return {{"d", std::move(d)}, {"op", 7}};
}

// The same password is used with and without a challenge, and only the round with one may produce
// an authentication string. The comparison is on serialized text and so includes the order of the
// keys.
TEST(ObsRequestClient, IdentifiesWithTheAuthenticationStringAndAsksForNoEvents) {
  for (const bool with_authentication : {true, false}) {
    json::object seen;
    FakeObsServer server([&](Socket& ws) {
      seen = identify(ws, with_authentication);
      drain(ws);
    });
    ObsRequestClient cl("127.0.0.1", server.port(), "supersecretpassword");
    cl.disconnect();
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

// Three requests on one connection: the first has to get past an event and a foreign answer, the
// second is refused by the server, and the third succeeds without data. The refusal must throw
// with the server's code and comment, yet leave the client able to send the third.
TEST(ObsRequestClient, MatchesAnswersByRequestIdAndReportsFailures) {
  std::vector<json::object> requests;
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    requests.push_back(FakeObsServer::receive(ws));
    // An event (op 5) can arrive while an answer is awaited and has to be skipped, even though the
    // client subscribed to none.
    FakeObsServer::send(ws, {{"d",
                              {{"eventData", {{"inputName", "wincap10"}}},
                               {"eventIntent", 8},
                               {"eventType", "InputCreated"}}},
                             {"op", 5}});
    // A copy of the real request with another id; its answer has a successful status, so the id is
    // all that tells the client to ignore it.
    json::object other = requests.back();
    other["d"].as_object()["requestId"] = "not-yours";
    FakeObsServer::send(ws, response(other, {{"code", 100}, {"result", true}}, {{"wrong", true}}));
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

  ObsRequestClient cl("127.0.0.1", server.port(), "");
  EXPECT_EQ(
      json::serialize(cl.request("GetInputPropertiesListPropertyItems",
                                 {{"inputName", "window_getter_10"}, {"propertyName", "window"}})),
      R"({"propertyItems":[]})");
  try {
    cl.request("CreateInput", {{"inputName", "wincap10"}});
    ADD_FAILURE() << "a failed request must throw";
  } catch (const ObsRequestError& e) {
    EXPECT_EQ(e.code(), 601);
    EXPECT_EQ(e.comment(), "A source already exists by that input name.");
  }
  // The answer has no responseData here, which has to come back as an empty object.
  EXPECT_TRUE(cl.request("GetVersion").empty());
  cl.disconnect();
  server.join();

  // Guards the access to requests[0] below; a mere EXPECT would carry on with too few entries.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server.error, "");
  // Equal ids would collapse in the set and leave fewer than three.
  std::set<std::string> ids;
  for (const auto& request : requests) {
    EXPECT_EQ(request.at("op"), 6);
    ids.insert(std::string(request.at("d").at("requestId").as_string()));
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(json::serialize(requests[0].at("d").at("requestData")),
            R"({"inputName":"window_getter_10","propertyName":"window"})");
}

// The server closes after reading Identify, in place of accepting it, so the constructor has to
// throw. The close code 4009 must appear in the message for the reader to learn the cause.
TEST(ObsRequestClient, ConnectionClosedByObsIsAnError) {
  FakeObsServer server([&](Socket& ws) {
    FakeObsServer::send(ws, hello(true));
    FakeObsServer::receive(ws);
    // The cast is needed because Beast's enum names no such code.
    ws.close(boost::beast::websocket::close_reason(
        static_cast<boost::beast::websocket::close_code>(4009), "Authentication failed."));
  });
  try {
    ObsRequestClient cl("127.0.0.1", server.port(), "wrong");
    ADD_FAILURE() << "identification must fail";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("4009"), std::string::npos) << e.what();
  }
}

// After the first request runs into the 300ms limit, the second has to fail as well. With the
// connection closed, a late answer to the first cannot be taken for that of another request.
TEST(ObsRequestClient, UnansweredRequestFailsAtTheTimeLimit) {
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    drain(ws);  // never answers
  });
  ObsRequestClient cl("127.0.0.1", server.port(), "", 300ms);
  EXPECT_THROW(cl.request("GetVersion"), std::runtime_error);
  EXPECT_THROW(cl.request("GetVersion"), std::exception);  // the connection is closed
  // Disconnecting has to be harmless on a connection that the time limit has already closed.
  cl.disconnect();
}

TEST(ObsRequestClient, SilentServerFailsTheConnectionAtTheTimeLimit) {
  FakeObsServer server([&](Socket& ws) { drain(ws); });  // never says Hello
  // The limit passed to the constructor applies to the opening too, so waiting for Hello ends
  // after 300ms.
  EXPECT_THROW(ObsRequestClient("127.0.0.1", server.port(), "", 300ms), std::runtime_error);
}

TEST(ObsRequestClient, OversizedAnswerFailsTheRequest) {
  FakeObsServer server([&](Socket& ws) {
    identify(ws, false);
    const auto request = FakeObsServer::receive(ws);
    // As many characters as a whole message may have; with the surrounding JSON the answer is
    // certain to exceed the limit.
    const std::string huge(ObsRequestClient::MAX_MESSAGE_SIZE, 'A');
    // The client may give up partway through the message, which makes the send throw. That is an
    // accepted outcome, so it must not end the script as an error.
    try {
      FakeObsServer::send(
          ws, response(request, {{"code", 100}, {"result", true}}, {{"imageData", huge}}));
    } catch (const std::exception&) {
      // the client may drop the connection before all of it is written
    }
    drain(ws);
  });
  ObsRequestClient cl("127.0.0.1", server.port(), "");
  EXPECT_THROW(cl.request("GetSourceScreenshot"), std::exception);
  cl.disconnect();
}

}  // namespace
}  // namespace tds
