#pragma once

#include <cstdint>

/// The numbers of obs-websocket protocol 5, shared by the service's OBS client and the stand-in.
namespace tds::obs_websocket {

inline constexpr std::int64_t RPC_VERSION = 1;

/// The "op" of a message.
enum OpCode : std::int64_t {
  HELLO = 0,
  IDENTIFY = 1,
  IDENTIFIED = 2,
  REIDENTIFY = 3,
  EVENT = 5,
  REQUEST = 6,
  REQUEST_RESPONSE = 7,
  REQUEST_BATCH = 8,
  REQUEST_BATCH_RESPONSE = 9,
};

/// The WebSocket close codes the server ends a session with.
enum CloseCode : std::uint16_t {
  MESSAGE_DECODE_ERROR = 4002,
  MISSING_DATA_FIELD = 4003,
  INVALID_DATA_FIELD_TYPE = 4004,
  UNKNOWN_OP_CODE = 4006,
  NOT_IDENTIFIED = 4007,
  ALREADY_IDENTIFIED = 4008,
  AUTHENTICATION_FAILED = 4009,
  UNSUPPORTED_RPC_VERSION = 4010,
};

/// The "code" of a request status.
enum RequestStatus : int {
  SUCCESS = 100,
  MISSING_REQUEST_TYPE = 203,
  UNKNOWN_REQUEST_TYPE = 204,
  MISSING_REQUEST_FIELD = 300,
  MISSING_REQUEST_DATA = 301,
  INVALID_REQUEST_FIELD = 400,
  INVALID_REQUEST_FIELD_TYPE = 401,
  REQUEST_FIELD_OUT_OF_RANGE = 402,
  REQUEST_FIELD_EMPTY = 403,
  RESOURCE_NOT_FOUND = 600,
  RESOURCE_ALREADY_EXISTS = 601,
  INVALID_RESOURCE_TYPE = 602,
  INVALID_INPUT_KIND = 605,
  REQUEST_PROCESSING_FAILED = 702,
};

/// Bits of "eventSubscriptions" and of an event's "eventIntent".
enum EventSubscription : std::int64_t {
  EVENT_NONE = 0,
  EVENT_SCENES = 1 << 2,
  EVENT_INPUTS = 1 << 3,
  EVENT_SCENE_ITEMS = 1 << 7,
  EVENT_ALL = (1 << 10) - 1,  ///< every category that is not high-volume
};

}  // namespace tds::obs_websocket
