/*
 * Turns one request and its outcome into a single JSON object, stamped with the wall clock at the
 * moment of writing; when the file is not enabled it returns before building anything.
 */
#include "request_log.hpp"

#include "scene_clock.hpp"

namespace obs_sim {

void RequestLog::record(double t, const boost::json::value& request_type,
                        const boost::json::value& request_id,
                        const boost::json::value& request_data, int code, std::int64_t answer_us) {
  if (!file_.enabled()) return;
  file_.write({{"t", t},
               {"wall", SceneClock::wall_now()},
               {"requestType", request_type},
               {"requestId", request_id},
               {"requestData", request_data},
               {"code", code},
               {"answer_us", answer_us}});
}

}  // namespace obs_sim
