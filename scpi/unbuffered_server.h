#pragma once

#include <QAbstractSocket>
#include <QTcpServer>
#include <deque>
#include <functional>

namespace zdroj::scpi {

// A QTcpServer whose connections are unbuffered TCP sockets: a read goes straight to the system's
// socket and a write the system takes whole goes out at once, without Qt's buffers in between.
// Qt's buffered socket asks the system how much there is before each read, and arms and disarms
// its write notifier around each answer, which wakes the event loop twice more; a query then costs
// the loop's wait, one read and one write. (QTcpSocket is always buffered on an accepted
// connection: only a QAbstractSocket of type TCP is not.)
class UnbufferedServer : public QTcpServer {
  public:
    using QTcpServer::QTcpServer;

    // Called once a connection waits to be taken with `next`.
    void onConnection(std::function<void()> waiting) { waiting_ = std::move(waiting); }
    // The oldest connection not yet taken, or nullptr; the caller owns it.
    QAbstractSocket* next();

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    std::deque<QAbstractSocket*> pending_;
    std::function<void()> waiting_;
};

}  // namespace zdroj::scpi
