#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

#include "options/program_options.h"

namespace zdroj::ctl {

// One connection to an SCPI service (a window's --listen or serve) for zdroj-ctl --connect: lines
// sent, each query's answer line handed to its own callback in the order asked, all on the event
// loop. Nothing blocks: a connection not made, and an answer not come, within `timeout` end it.
class ScpiClient : public QObject {
    Q_OBJECT

  public:
    explicit ScpiClient(std::chrono::milliseconds timeout, QObject* parent = nullptr);

    void connectTo(const options::HostPort& address);
    // Sends `line` (without its end) and hands the answer line to `answered`, without its end.
    void ask(const QByteArray& line, std::function<void(const QByteArray& answer)> answered);
    // Sends `line`, which has no query: nothing comes back for it.
    void send(const QByteArray& line);
    // The address as the user wrote it, for the messages.
    QString addressText() const { return addressText_; }

  signals:
    void connected();
    // The connection was not made, it ended, or an answer was late: why, in Czech, one line.
    void failed(const QString& reason);

  private:
    void readAnswers();
    void fail(const QString& reason);

    std::chrono::milliseconds timeout_;
    QTcpSocket socket_;
    QTimer deadline_;
    QByteArray received_;
    std::deque<std::function<void(const QByteArray&)>> waiting_;
    QString addressText_;
    bool connected_ = false;
    bool failed_ = false;
};

}  // namespace zdroj::ctl
