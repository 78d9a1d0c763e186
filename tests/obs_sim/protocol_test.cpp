// The obs-websocket handshake, close codes and events of obs-sim, through a real WebSocket.
#include <gtest/gtest.h>

#include <boost/beast/websocket/error.hpp>
#include <optional>

#include "common/base64.hpp"
#include "common/json_text.hpp"
#include "obs_sim/test_scenario.hpp"
#include "support/obs_ws_client.hpp"
#include "support/sim_process.hpp"

namespace obs_sim_test {
namespace {

using namespace tds::testing;

namespace json = boost::json;

// Each test starts one simulator and connects one or more ObsWsClient objects, which have the
// server's Hello at hand once constructed and then send Identify. Messages that must be refused
// are sent raw, and the test waits for the close before it compares code and reason; Refusal holds
// such an expected pair. The event test relies on order within a connection: once the answer to a
// GetVersion is there, events raised earlier have been received too. It therefore makes a client
// send a request before looking at what that client heard.
struct Refusal {
  std::uint16_t code;
  std::string reason;
};

// Contains letters outside ASCII, so client and server must hash the same bytes for the right
// password to pass.
const std::string PASSWORD = "s3cr#t pässwörd";

TEST(ObsSimHandshake, WithoutAuthHelloHasNoChallengeAndIdentifySucceeds) {
  SimProcess sim;
  sim.wait_listening();
  ObsWsClient client(sim.port());
  EXPECT_EQ(client.subprotocol(), "obswebsocket.json");
  EXPECT_EQ(client.hello().at("obsWebSocketVersion"), "5.1.0");
  EXPECT_EQ(client.hello().at("rpcVersion"), 1);
  EXPECT_FALSE(client.hello().contains("authentication"));
  EXPECT_EQ(client.identify(std::nullopt).at("negotiatedRpcVersion"), 1);
  EXPECT_EQ(client.request("GetVersion").at("requestStatus").at("code"), 100);

  // The empty second argument asks for no subprotocol. The server then names none either, and
  // still speaks JSON.
  ObsWsClient plain(sim.port(), "");
  EXPECT_EQ(plain.subprotocol(), "");
  EXPECT_EQ(plain.identify(std::nullopt).at("negotiatedRpcVersion"), 1);
}

TEST(ObsSimHandshake, AuthenticationRequired) {
  SimProcess sim({.password = PASSWORD});
  sim.wait_listening();

  struct Case {
    const char* name;
    std::optional<std::string> password;
    // Empty when the case must be let in.
    std::optional<Refusal> refusal;
  };
  const Case cases[] = {
      {"right password", PASSWORD, std::nullopt},
      {"wrong password", std::string("s3cr#t passwort"), Refusal{4009, "Authentication failed."}},
      {"no authentication", std::nullopt,
       Refusal{4009,
               "Your payload's data is missing an `authentication` string, however "
               "authentication is required."}},
  };
  // Gathered over the three connections and compared after the loop.
  std::vector<std::string> salts, challenges;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsWsClient client(sim.port());
    const auto& auth = client.hello().at("authentication").as_object();
    salts.emplace_back(auth.at("salt").as_string());
    challenges.emplace_back(auth.at("challenge").as_string());
    // Both values are base64 text for 32 bytes.
    EXPECT_EQ(tds::base64_decode(salts.back()).size(), 32u);
    EXPECT_EQ(tds::base64_decode(challenges.back()).size(), 32u);

    // The accepted case uses the client's own identify and proves with a request that the session
    // works.
    if (!c.refusal) {
      EXPECT_EQ(client.identify(c.password).at("negotiatedRpcVersion"), 1);
      EXPECT_EQ(client.request("GetVersion").at("requestStatus").at("code"), 100);
      continue;
    }
    // Built by hand so that the authentication can be wrong or left out. The wrong password is
    // combined with the real salt and challenge, so the password is the one thing that differs.
    json::object identify{{"rpcVersion", 1}};
    if (c.password)
      identify["authentication"] = auth_response(*c.password, salts.back(), challenges.back());
    client.send_text(tds::to_json_text(json::object{{"op", 1}, {"d", identify}}));
    // Code and reason are known only after the close has arrived.
    ASSERT_TRUE(client.wait_closed());
    EXPECT_EQ(client.close_code(), c.refusal->code);
    EXPECT_EQ(client.close_reason(), c.refusal->reason);
  }
  // The salt stays the same from one connection to the next, while the challenge changes, so an
  // answer computed for one connection does not fit the following one.
  EXPECT_EQ(salts[0], salts[1]);
  EXPECT_EQ(salts[1], salts[2]);
  EXPECT_NE(challenges[0], challenges[1]);
  EXPECT_NE(challenges[1], challenges[2]);
}

TEST(ObsSimHandshake, ProtocolViolationsCloseWithObsWebSocketCodes) {
  SimProcess sim;
  sim.wait_listening();
  struct Case {
    const char* name;
    // Tells whether the message meets a session that is already identified. Op 1 opens a session
    // before that, but is refused with 4008 afterwards.
    bool identify_first;
    std::string message;  // sent as text, or as binary when `binary`
    bool binary;
    std::uint16_t code;
    // Only the start of the reason is compared, since the text after "Unable to decode Json: "
    // depends on the parser.
    std::string reason_prefix;
  };
  const Case cases[] = {
      {"not JSON", false, "hello", false, 4002, "Unable to decode Json: "},
      {"binary frame", false, "{}", true, 4002,
       "Your session encoding is set to Json, but a binary message was received."},
      {"RPC version 2", false, R"({"op":1,"d":{"rpcVersion":2}})", false, 4010,
       "Your requested RPC version is not supported by this server."},
      {"no rpcVersion", false, R"({"op":1,"d":{}})", false, 4003,
       "Your payload's data is missing an `rpcVersion`."},
      {"request before Identify", false,
       R"({"op":6,"d":{"requestType":"GetVersion","requestId":"1"}})", false, 4007,
       "You attempted to send a non-Identify message while not identified."},
      {"no op", false, R"({"d":{}})", false, 4006, "Your request is missing an `op`."},
      {"Identify twice", true, R"({"op":1,"d":{"rpcVersion":1}})", false, 4008,
       "You are already Identified with the obs-websocket server."},
      {"unknown op", true, R"({"op":4,"d":{}})", false, 4006, "Unknown OpCode: 4"},
      {"request without requestId", true, R"({"op":6,"d":{"requestType":"GetVersion"}})", false,
       4003, "Your payload data is missing a `requestId`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsWsClient client(sim.port());
    // Each case gets a new connection, because the one before it ended with a close.
    if (c.identify_first) client.identify(std::nullopt);
    if (c.binary)
      client.send_binary(c.message);
    else
      client.send_text(c.message);
    ASSERT_TRUE(client.wait_closed());
    EXPECT_EQ(client.close_code(), c.code);
    // A reason shorter than the prefix is compared whole and so fails, with the full text in the
    // message.
    EXPECT_EQ(client.close_reason().substr(0, c.reason_prefix.size()), c.reason_prefix)
        << client.close_reason();
  }
}

// Which event types a client heard, in order.
std::vector<std::string> event_types(ObsWsClient& client) {
  client.request("GetVersion");  // events raised before this answer have arrived
  std::vector<std::string> types;
  for (const auto& event : client.events()) types.emplace_back(event.at("eventType").as_string());
  // Emptied so that the next call reports only what was raised since this one.
  client.events().clear();
  return types;
}

TEST(ObsSimEvents, GoToIdentifiedClientsByTheirSubscriptions) {
  SimProcess sim({.scenario = standard_scenario()});
  sim.wait_listening();
  ObsWsClient actor(sim.port());
  actor.identify(std::nullopt);
  ObsWsClient all(sim.port());
  all.identify(std::nullopt);
  ObsWsClient none(sim.port());
  // A subscription mask of 0 means that no events are wanted.
  none.identify(std::nullopt, 0);
  ObsWsClient inputs_only(sim.port());
  // The mask 8 matches the eventIntent of InputCreated but not the 128 of SceneItemCreated, so
  // this client should hear only the first of the two.
  inputs_only.identify(std::nullopt, 8);
  // Connected now but not identified until the end, so that it is present while events are being
  // raised.
  ObsWsClient unidentified(sim.port());

  const auto created = actor.request(
      "CreateInput",
      json::object{{"sceneName", "Scene"},
                   {"inputName", "wincap10"},
                   {"inputKind", "window_capture"},
                   {"inputSettings", json::object{{"method", 2}, {"window", VN_ID}}}});
  ASSERT_EQ(created.at("requestStatus").at("code"), 100);
  // Kept to check that the event names the same scene item as the answer to the request.
  const auto item_id = created.at("responseData").at("sceneItemId");

  // Reading up to this answer also collects the events that the actor's request raised before it.
  all.request("GetVersion");
  ASSERT_GE(all.events().size(), 2u);
  // Refers to an element inside the client's event list, so it must not be used after the clear()
  // below.
  const auto& input_created = all.events()[0];
  EXPECT_EQ(input_created.at("eventType"), "InputCreated");
  EXPECT_EQ(input_created.at("eventIntent"), 8);
  EXPECT_EQ(input_created.at("eventData").at("inputName"), "wincap10");
  EXPECT_EQ(input_created.at("eventData").at("inputKind"), "window_capture");
  const auto& item_created = all.events()[1];
  EXPECT_EQ(item_created.at("eventType"), "SceneItemCreated");
  EXPECT_EQ(item_created.at("eventIntent"), 128);
  EXPECT_EQ(item_created.at("eventData").at("sceneItemId"), item_id);
  EXPECT_EQ(item_created.at("eventData").at("sourceName"), "wincap10");
  all.events().clear();

  EXPECT_EQ(event_types(none), std::vector<std::string>{});
  EXPECT_EQ(event_types(inputs_only), std::vector<std::string>{"InputCreated"});
  // The client that caused an event hears it as well.
  EXPECT_EQ(event_types(actor).front(), "InputCreated");

  actor.request("RemoveInput", json::object{{"inputName", "wincap10"}});
  actor.request("RemoveInput", json::object{{"inputName", "wincap10"}});  // raises nothing
  // The scene item is reported before the input it showed. The exact list also proves that the
  // second removal stayed silent.
  EXPECT_EQ(event_types(all), (std::vector<std::string>{"SceneItemRemoved", "InputRemoved"}));
  EXPECT_EQ(event_types(inputs_only), std::vector<std::string>{"InputRemoved"});

  // Reidentify changes the subscriptions.
  all.send_text(R"({"op":3,"d":{"eventSubscriptions":0}})");
  // Op 2 confirms the new subscriptions. It must be read before the actor goes on, or the next
  // event could still be raised under the old ones.
  EXPECT_EQ(all.receive_json().at("op"), 2);
  actor.request(
      "CreateInput",
      json::object{{"sceneName", "Scene"}, {"inputName", "game"}, {"inputKind", "game_capture"}});
  EXPECT_EQ(event_types(all), std::vector<std::string>{});

  // A client that never identified receives nothing and can still identify.
  EXPECT_EQ(unidentified.identify(std::nullopt).at("negotiatedRpcVersion"), 1);
  // Events from the time before Identify are not delivered later.
  EXPECT_EQ(event_types(unidentified), std::vector<std::string>{});
}

}  // namespace
}  // namespace obs_sim_test
