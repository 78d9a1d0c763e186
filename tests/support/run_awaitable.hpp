#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tds::testing {

/// Runs `operation` on `io` until it ends (at most `limit`), and returns its result or rethrows
/// its failure; throws when it did not end in time.
template <class T>
T run_awaitable(boost::asio::io_context& io, boost::asio::awaitable<T> operation,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(60)) {
  bool done = false;
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      done = true;
      failure = e;
    });
  } else {
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
      done = true;
      failure = e;
      if (!e) result.emplace(std::move(value));
    });
  }
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < deadline)
    if (io.run_one_until(deadline) == 0 && io.stopped()) break;
  if (!done) throw std::runtime_error("the operation did not end in time");
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tds::testing
