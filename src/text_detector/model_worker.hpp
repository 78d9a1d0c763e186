#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "common/uncancellable.hpp"

namespace tds {

/// A thread of its own for model work, so that the event loop never waits for an inference. Jobs
/// run one at a time in the order given.
/// Destruction lets the job that runs finish, drops those not begun, and joins the thread.
class ModelWorker {
 public:
  /// Runs `job` on the worker thread; the awaiting task resumes on its own executor with the
  /// job's result or failure. A job once begun runs to its end: cancelling the wait does not
  /// stop it, the wait ends with the job.
  template <class Job>
  boost::asio::awaitable<std::invoke_result_t<Job&>> run(Job job) {
    using Result = std::invoke_result_t<Job&>;
    auto on_worker = [job = std::move(job)]() mutable -> boost::asio::awaitable<Result> {
      co_return job();
    };
    // No cancellation reaches the worker: Asio would deliver it through the worker's executor,
    // where it could arrive after the job's coroutine is gone.
    co_return co_await boost::asio::co_spawn(pool_, std::move(on_worker), uncancellable());
  }

 private:
  boost::asio::thread_pool pool_{1};
};

}  // namespace tds
