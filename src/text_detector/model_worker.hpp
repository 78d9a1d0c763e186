#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tds {

/// A thread of its own for model work, so that the event loop never waits for an inference. Jobs
/// run one at a time in the order given.
class ModelWorker {
 public:
  ModelWorker();
  /// Lets the job that runs finish, drops those not begun, and joins the thread.
  ~ModelWorker();
  ModelWorker(const ModelWorker&) = delete;
  ModelWorker& operator=(const ModelWorker&) = delete;

  /// Runs `job` on the worker thread; the awaiting task resumes on its own executor with the
  /// job's result or failure. A job once given runs to its end: cancelling the wait does not
  /// stop it, the wait ends with the job.
  template <class Job>
  boost::asio::awaitable<std::invoke_result_t<Job&>> run(Job job);

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  void enqueue(std::unique_ptr<Task> task);
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Task>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

template <class Job>
boost::asio::awaitable<std::invoke_result_t<Job&>> ModelWorker::run(Job job) {
  using Result = std::invoke_result_t<Job&>;
  namespace asio = boost::asio;
  // Keeps the event loop running while the job is out on the worker.
  const asio::any_io_executor executor =
      asio::prefer(co_await asio::this_coro::executor, asio::execution::outstanding_work.tracked);
  auto initiate = [this, executor](auto handler, Job job) {
    using Handler = decltype(handler);
    struct Bound : Task {
      Bound(Handler handler, Job job, asio::any_io_executor executor)
          : handler(std::move(handler)), job(std::move(job)), executor(std::move(executor)) {}
      void run() override {
        std::exception_ptr failure;
        Result result{};
        try {
          result = job();
        } catch (...) {
          failure = std::current_exception();
        }
        asio::post(executor,
                   [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                     std::move(handler)(failure, std::move(result));
                   });
      }
      Handler handler;
      Job job;
      asio::any_io_executor executor;
    };
    enqueue(std::make_unique<Bound>(std::move(handler), std::move(job), executor));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(std::exception_ptr, Result)>(
      std::move(initiate), asio::use_awaitable, std::move(job));
}

}  // namespace tds
