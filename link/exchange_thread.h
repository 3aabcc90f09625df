#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zdroj {

// A thread of the link's own: it runs the exchanges handed to it one at a time, in order, so
// that whoever hands them over never waits on the supply. Whatever an exchange has to tell, it
// tells by its own means (the model posts it back to its event loop).
class ExchangeThread {
  public:
    ExchangeThread();
    ~ExchangeThread();
    ExchangeThread(const ExchangeThread&) = delete;
    ExchangeThread& operator=(const ExchangeThread&) = delete;

    // Queues `exchange` behind those not yet run; ignored once stopping.
    void post(std::function<void()> exchange);
    // Drops the exchanges that have not begun, waits for the one under way and ends the thread.
    // Once; later calls return at once.
    void stop();

  private:
    void run();

    std::mutex mutex_;  // guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zdroj
