#include "scpi/service.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/texts.h"
#include "platform/client_socket.h"
#include "scpi/listen_failure.h"
#include "scpi/session.h"
#include "scpi/texts.h"

namespace zdroj::scpi {

namespace {

// What the service writes ahead of a client that does not read its answers before it stops
// reading its commands, which then wait in the system's receive buffer (the sockets are
// unbuffered: Qt holds none of a client's bytes).
constexpr qint64 kUnreadAnswers = 64 * 1024;
// What the service reads ahead of a client held up by its setting or its unread answers.
constexpr std::size_t kHeldBytes = 16 * 1024;

// What a client over the limit reads before its connection is closed.
constexpr char kTooManyClients[] = "-310,\"System error; too many clients\"\n";

// How long a client over the limit waits for a slot that a leaving client is about to free.
constexpr int kLeavingGraceMs = 1000;

}  // namespace

ModelInstrument::ModelInstrument(SupplyModel& model) : model_(model) {}

std::optional<Codes> ModelInstrument::programmed() const { return model_.programmed(); }

std::optional<Codes> ModelInstrument::reported() const { return model_.reported(); }

bool ModelInstrument::fuseTripped() const { return model_.fuseTripped(); }

// The lock and the watchdog as one connection reaches them: the connection is the lock's asker,
// named by its peer's address.
class ModelAccess : public Access {
  public:
    ModelAccess(SupplyModel& model, const void* client, QString owner)
        : model_(model), client_(client), owner_(std::move(owner)) {}

    bool requestLock() override { return model_.requestLock(client_, owner_); }
    void releaseLock() override { model_.releaseLock(client_); }
    std::optional<std::string> lockOwner() const override {
        const std::optional<QString> owner = model_.lockOwner();
        if (!owner) return std::nullopt;
        return owner->toStdString();
    }
    bool lockedByOther() const override { return model_.lockedFor(client_); }
    bool watchdogArmed() const override { return model_.watchdogArmed(); }
    void setWatchdogArmed(bool armed) override {
        if (!armed)
            model_.disarmWatchdog();
        else if (!model_.watchdogArmed())
            model_.armWatchdog(model_.watchdogDelay());
    }
    int watchdogDelaySeconds() const override {
        return int(
            std::chrono::duration_cast<std::chrono::seconds>(model_.watchdogDelay()).count());
    }
    void setWatchdogDelaySeconds(int seconds) override {
        model_.setWatchdogDelay(std::chrono::seconds(seconds));
    }
    bool watchdogTripped() const override { return model_.watchdogTripped(); }
    void clearWatchdog() override { model_.clearWatchdog(); }

  private:
    SupplyModel& model_;
    const void* client_;
    QString owner_;
};

// One client: its socket and its session. A line that sets the supply waits for its turn at the
// model with the client's next bytes left in the socket, so one client neither grows the
// service's memory nor holds anyone else up by more than its one setting per turn.
class ScpiService::Connection : public QObject {
  public:
    // `gone` is called when a read or a write finds the client gone, which an unbuffered socket
    // tells its caller alone.
    Connection(QAbstractSocket* socket, SupplyModel& model, Instrument& instrument,
               const std::string& version, std::function<void(Connection*)> gone)
        : socket_(socket),
          model_(model),
          access_(model, this,
                  QStringLiteral("SCPI ") +
                      options::hostPortText(socket->peerAddress(), socket->peerPort())),
          session_(instrument, version, &access_),
          gone_(std::move(gone)) {
        socket_->setParent(this);
        connect(socket_, &QAbstractSocket::readyRead, this, &Connection::serve);
        // Answers taken by the client make room to read its next commands.
        connect(socket_, &QAbstractSocket::bytesWritten, this, &Connection::serve);
    }
    // A client gone takes its waiting setting out of the line, and its lock with it.
    ~Connection() override {
        model_.dropSettings(this);
        model_.releaseLock(this);
    }

    QAbstractSocket& socket() { return *socket_; }
    void noteFuse(bool tripped) { session_.noteFuse(tripped); }
    void noteWatchdog(bool tripped) { session_.noteWatchdog(tripped); }

    // Runs what the client sent, as far as its unread answers leave room, up to a setting; and
    // while those hold it up, reads on into a bounded store, so that a client that leaves is
    // seen to leave and its lines in line are dropped, not run on.
    void serve() {
        if (!held_.empty() && runnable()) run(std::exchange(held_, {}));
        char bytes[4096];
        while (connected()) {
            const bool running = held_.empty() && runnable();
            const std::size_t room =
                running ? sizeof bytes : std::min(sizeof bytes, kHeldBytes - held_.size());
            if (room == 0) break;
            const qint64 count = socket_->read(bytes, qint64(room));
            if (count <= 0) break;
            // Any bytes at all from any client keep the watchdog from tripping.
            model_.feedWatchdog();
            const std::string_view read(bytes, static_cast<std::size_t>(count));
            if (running)
                run(read);
            else
                held_.append(read);
            // All there was: another read would find nothing, and new bytes wake the loop.
            if (count < qint64(room)) break;
        }
        // A read or a write that found the client gone left the socket unconnected, and an
        // unbuffered socket tells that to no one else.
        if (!connected()) gone_(this);
    }

  private:
    bool connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
    bool runnable() const {
        return !session_.pendingSetting() && socket_->bytesToWrite() < kUnreadAnswers;
    }

    void run(std::string_view bytes) {
        answer(session_.receive(bytes));
        if (session_.pendingSetting()) requestPendingSetting();
    }

    void requestPendingSetting() {
        const Codes codes = *session_.pendingSetting();
        model_.requestSetting(this, codes,
                              [self = QPointer<Connection>(this)](SettingResult result) {
                                  if (self) self->settled(result);
                              });
    }

    void settled(SettingResult result) {
        if (!connected()) {
            gone_(this);
            return;
        }
        answer(session_.settle(result));
        if (session_.pendingSetting())
            requestPendingSetting();
        else
            serve();  // the bytes that waited
    }

    void answer(const std::string& answers) {
        if (answers.empty() || !connected()) return;
        // Unbuffered: what the system takes goes at once, Qt keeps the rest for later. A write
        // that fails leaves the socket closed underneath yet connected, and nothing more would
        // be told of it: it is ended as Qt's buffered writes end theirs.
        if (socket_->write(answers.data(), qint64(answers.size())) < 0) socket_->abort();
    }

    QAbstractSocket* socket_;
    SupplyModel& model_;
    ModelAccess access_;
    Session session_;
    std::function<void(Connection*)> gone_;
    std::string held_;  // read while a setting or unread answers held the client up
};

ScpiService::ScpiService(SupplyModel& model, std::string version, Tell tell, QObject* parent)
    : ScpiService(std::move(version), std::move(tell), parent) {
    serve(model);
}

ScpiService::ScpiService(std::string version, Tell tell, QObject* parent)
    : QObject(parent),
      version_(std::move(version)),
      tell_(std::move(tell)),
      refusals_(tell_, {[](const QString& address) {
                            return texts::scpiClientRefused(address, kMaxClients);
                        },
                        [](int count, const QString& lastAddress) {
                            return texts::scpiClientsRefused(count, lastAddress, kMaxClients);
                        }}) {}

void ScpiService::serve(SupplyModel& model) {
    if (instrument_) return;
    model_ = &model;
    instrument_.emplace(model);
    server_.onConnection([this] { acceptClients(); });
    // Every poll, so that a trip that clears before a client asks is still latched for it.
    connect(&model, &SupplyModel::polled, this, [this](bool tripped) {
        for (const auto& connection : connections_) connection->noteFuse(tripped);
    });
    connect(&model, &SupplyModel::accessChanged, this, [this] {
        const bool tripped = model_->watchdogTripped();
        for (const auto& connection : connections_) connection->noteWatchdog(tripped);
        // One line a trip, however many changes follow it.
        if (std::exchange(watchdogTripsTold_, model_->watchdogTrips()) < model_->watchdogTrips())
            tell_(texts::watchdogTripped(
                int(std::chrono::duration_cast<std::chrono::seconds>(model_->watchdogDelay())
                        .count())));
    });
    watchdogTripsTold_ = model.watchdogTrips();
    acceptClients();
}

ScpiService::~ScpiService() { close(); }

bool ScpiService::listen(const options::HostPort& address) {
    if (!server_.listen(address.host, address.port)) {
        tell_(texts::scpiCannotListen(options::hostPortText(address.host, address.port),
                                      listenFailure(server_.serverError())));
        return false;
    }
    tell_(texts::scpiListening(options::hostPortText(address.host, server_.serverPort())));
    if (!address.host.isLoopback()) tell_(texts::scpiReachableFromOutside());
    return true;
}

void ScpiService::close() {
    server_.close();
    // Aborting a socket tells its disconnection at once, which would forget it mid-loop.
    std::list<std::unique_ptr<Connection>> closing = std::move(connections_);
    connections_.clear();
    for (const auto& connection : closing) connection->socket().abort();
    const std::vector<QAbstractSocket*> waiting = std::move(waiting_);
    waiting_.clear();
    for (QAbstractSocket* socket : waiting) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void ScpiService::acceptClients() {
    while (QAbstractSocket* socket = server_.next()) admit(*socket);
}

bool ScpiService::full() const {
    return connections_.size() >= static_cast<std::size_t>(kMaxClients);
}

void ScpiService::admit(QAbstractSocket& socket) {
    if (full()) dropLeft();
    if (!full()) {
        take(socket);
        return;
    }
    if (waiting_.size() < static_cast<std::size_t>(kMaxClients) && someLeaving()) {
        wait(socket);
        return;
    }
    refuse(socket);
}

void ScpiService::take(QAbstractSocket& socket) {
    platform::keepAlive(socket);
    auto connection = std::make_unique<Connection>(&socket, *model_, *instrument_, version_,
                                                   [this](Connection* gone) { forget(gone); });
    Connection* added = connection.get();
    connections_.push_back(std::move(connection));
    // The slot is free the moment the connection ends, however it ends.
    connect(&socket, &QAbstractSocket::disconnected, this, [this, added] { forget(added); });
    connect(&socket, &QAbstractSocket::errorOccurred, this, [this, added, &socket] {
        if (socket.state() != QAbstractSocket::ConnectedState) forget(added);
    });
    added->serve();
}

bool ScpiService::someLeaving() {
    return std::any_of(connections_.begin(), connections_.end(), [](const auto& connection) {
        return platform::isLeaving(connection->socket());
    });
}

void ScpiService::wait(QAbstractSocket& socket) {
    QAbstractSocket* waiting = &socket;
    waiting_.push_back(waiting);
    // Gone before its turn: nothing to refuse.
    connect(waiting, &QAbstractSocket::disconnected, this, [this, waiting] {
        if (stopWaiting(waiting)) waiting->deleteLater();
    });
    QTimer::singleShot(kLeavingGraceMs, waiting, [this, waiting] {
        if (!stopWaiting(waiting)) return;  // it has a slot
        refuse(*waiting);
    });
}

bool ScpiService::stopWaiting(QAbstractSocket* socket) {
    const auto found = std::find(waiting_.begin(), waiting_.end(), socket);
    if (found == waiting_.end()) return false;
    waiting_.erase(found);
    socket->disconnect(this);
    return true;
}

void ScpiService::admitWaiting() {
    while (!full() && !waiting_.empty()) {
        QAbstractSocket* next = waiting_.front();
        stopWaiting(next);
        if (next->state() == QAbstractSocket::ConnectedState)
            take(*next);
        else
            next->deleteLater();
    }
}

void ScpiService::refuse(QAbstractSocket& socket) {
    refusals_.refused(options::hostPortText(socket.peerAddress(), socket.peerPort()));
    socket.write(kTooManyClients, qint64(sizeof kTooManyClients - 1));
    socket.flush();
    // A few bytes into a new connection's empty buffer go at once; a client that does not take
    // even those is not waited for.
    if (socket.bytesToWrite() > 0)
        socket.abort();
    else
        socket.disconnectFromHost();
    socket.deleteLater();
}

void ScpiService::dropLeft() {
    // A client that closes and at once connects anew can be accepted before its old connection's
    // end is read on the same pass of the loop; its old slot is free, though the service has not
    // been told yet.
    std::vector<Connection*> left;
    for (const auto& connection : connections_)
        if (platform::hasLeft(connection->socket())) left.push_back(connection.get());
    for (Connection* connection : left) {
        forget(connection);
        connection->socket().abort();
    }
}

void ScpiService::forget(Connection* connection) {
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [&](const auto& owned) { return owned.get() == connection; });
    if (found == connections_.end()) return;
    // Not in the middle of its own signal: the socket goes once the loop is back.
    found->release()->deleteLater();
    connections_.erase(found);
    admitWaiting();
}

}  // namespace zdroj::scpi
