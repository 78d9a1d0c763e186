/*
 * Runs queued tasks one at a time, in the order enqueued, on a thread that sleeps while there are
 * none; mutex_ guards both the queue and the stop flag.
 */
#include "text_detector/model_worker.hpp"

namespace tds {

ModelWorker::ModelWorker() : thread_([this] { serve(); }) {}

ModelWorker::~ModelWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ModelWorker::enqueue(std::unique_ptr<Task> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ModelWorker::serve() {
  for (;;) {
    std::unique_ptr<Task> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Checked before the queue, so tasks still waiting at shutdown are dropped.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task->run();
  }
}

}  // namespace tds
