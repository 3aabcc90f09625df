#pragma once

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace zdroj::test {

// Debian's mosquitto on a free loopback port of its own, with the configuration lines a test
// adds, in a folder of its own; killed, stalled and started again on the same port as a test
// asks. Every wait is bounded.
class MosquittoBroker {
  public:
    explicit MosquittoBroker(QStringList extraConfiguration = {})
        : extra_(std::move(extraConfiguration)) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
    }
    ~MosquittoBroker() { kill(); }

    quint16 port() const { return port_; }
    QString portText() const { return QString::number(port_); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    void addConfiguration(const QString& line) { extra_ << line; }
    // What the broker wrote, for a failure's message.
    QByteArray log() const {
        QFile file(path(QStringLiteral("mosquitto.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Started and accepting connections within 5 s.
    bool start() {
        QFile configuration(path(QStringLiteral("mosquitto.conf")));
        if (!configuration.open(QIODevice::WriteOnly)) return false;
        // Started by root, mosquitto would become the user "mosquitto", who cannot read the
        // test's folder.
        QStringList lines{
            QStringLiteral("listener %1 127.0.0.1").arg(port_), QStringLiteral("persistence false"),
            QStringLiteral("user ") + QString::fromLocal8Bit(getpwuid(getuid())->pw_name)};
        lines << (extra_.isEmpty() ? QStringList{QStringLiteral("allow_anonymous true")} : extra_);
        configuration.write(lines.join(u'\n').toUtf8() + '\n');
        configuration.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(path(QStringLiteral("mosquitto.log")), QIODevice::Append);
        process_.start(QStringLiteral("mosquitto"),
                       {QStringLiteral("-c"), configuration.fileName()});
        if (!process_.waitForStarted(5000)) return false;
        for (QDeadlineTimer deadline(5000); !deadline.hasExpired(); QThread::msleep(20)) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(200)) return true;
        }
        return false;
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        resume();
        process_.kill();
        process_.waitForFinished(5000);
    }
    void pause() { ::kill(pid_t(process_.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process_.processId()), SIGCONT); }
    // Rereads its password file.
    void reload() { ::kill(pid_t(process_.processId()), SIGHUP); }

  private:
    QStringList extra_;
    QTemporaryDir dir_;
    quint16 port_ = 0;
    QProcess process_;
};

// mosquitto_sub on `topic` for at most `seconds`: the lines "TOPIC PAYLOAD" it printed so far.
class Subscriber {
  public:
    Subscriber(const MosquittoBroker& broker, const QString& topic, int seconds = 20,
               QStringList extra = {}) {
        process_.start(
            QStringLiteral("mosquitto_sub"),
            QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        broker.portText(), QStringLiteral("-t"), topic, QStringLiteral("-v"),
                        QStringLiteral("-W"), QString::number(seconds)} +
                extra);
        process_.waitForStarted(5000);
    }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QStringList lines() {
        seen_ += QString::fromUtf8(process_.readAllStandardOutput());
        QStringList all = seen_.split(u'\n');
        all.removeLast();  // what follows the last newline is not a whole line yet
        return all;
    }

  private:
    QProcess process_;
    QString seen_;
};

// mosquitto_pub of one message; true when it was delivered to the broker.
inline bool publishWithClient(const MosquittoBroker& broker, const QString& topic,
                              const QString& payload, QStringList extra = {}) {
    QProcess client;
    client.start(
        QStringLiteral("mosquitto_pub"),
        QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    broker.portText(), QStringLiteral("-q"), QStringLiteral("1"),
                    QStringLiteral("-t"), topic, QStringLiteral("-m"), payload} +
            extra);
    return client.waitForFinished(10000) && client.exitStatus() == QProcess::NormalExit &&
           client.exitCode() == 0;
}

}  // namespace zdroj::test
