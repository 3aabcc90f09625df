/*
 * Runs queued calls on one worker thread, which sleeps on a condition variable until post() adds
 * work or stop() sets the flag.
 */
#include "link/exchange_thread.h"

#include <utility>

namespace zdroj {

// thread_ is declared last, so the mutex, queue and flag exist before run() touches them.
ExchangeThread::ExchangeThread() : thread_([this] { run(); }) {}

ExchangeThread::~ExchangeThread() { stop(); }

void ExchangeThread::post(std::function<void()> exchange) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(exchange));
    }
    wake_.notify_one();
}

void ExchangeThread::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void ExchangeThread::run() {
    for (;;) {
        std::function<void()> exchange;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            exchange = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run unlocked, so post() and stop() can take the mutex meanwhile.
        exchange();
    }
}

}  // namespace zdroj
