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
#include "scpi/http_screen.h"
#include "scpi/listen_failure.h"
#include "scpi/session.h"
#include "scpi/texts.h"

namespace zdroj::scpi {

namespace {

// What the service writes ahead of a client that does not read its answers before it stops
// running the lines it read ahead. It reads no more as soon as Qt holds an answer the system did
// not take (the sockets are unbuffered: Qt holds none of a client's bytes), and the client's
// commands wait in the system's receive buffer.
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

std::size_t ModelInstrument::listStep() const {
    const std::optional<SequenceProgress> progress = model_.sequenceProgress();
    return progress ? progress->step + 1 : 0;
}

namespace {

SequenceList sequenceOf(const ListRun& run) {
    SequenceList list;
    list.steps.reserve(run.steps.size());
    for (const ListStep& step : run.steps) list.steps.push_back({step.codes, step.dwell});
    list.count = run.count;
    list.end = run.holdAtEnd ? SequenceEnd::Hold : SequenceEnd::Off;
    list.onTrip = run.continueOnTrip ? SequenceOnTrip::Continue : SequenceOnTrip::Stop;
    return list;
}

static_assert(kMostListSteps == kMostSequenceSteps && kMostListRounds == kMostSequenceRounds &&
              kShortestListDwell == kShortestDwell && kLongestListDwell == kLongestDwell);

ListRefusal listRefusalOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return ListRefusal::None;
        case Refusal::Locked:
            return ListRefusal::Locked;
        case Refusal::WatchdogTripped:
            return ListRefusal::WatchdogTripped;
        case Refusal::SequenceRunning:
            return ListRefusal::ListRunning;
        case Refusal::SupplyLost:
            return ListRefusal::SupplyLost;
        case Refusal::BadSequence:
            return ListRefusal::OutOfRange;
    }
    return ListRefusal::OutOfRange;
}

ListState listStateOf(SequenceOutcome outcome) {
    switch (outcome) {
        case SequenceOutcome::Completed:
            return ListState::Completed;
        case SequenceOutcome::Tripped:
            return ListState::Tripped;
        case SequenceOutcome::Lost:
            return ListState::Lost;
        case SequenceOutcome::WatchdogTripped:
            return ListState::WatchdogTripped;
        case SequenceOutcome::Aborted:
        case SequenceOutcome::Closed:
            break;
    }
    return ListState::Aborted;
}

}  // namespace

// The lock and the watchdog as one connection reaches them: the connection is the lock's asker,
// named by its peer's address.
class ModelAccess : public Access {
  public:
    ModelAccess(SupplyModel& model, ListHistory& history, const void* client, QString owner)
        : model_(model), history_(history), client_(client), owner_(std::move(owner)) {}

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
    ListRefusal startList(const ListRun& run) override {
        const ListRefusal refusal =
            listRefusalOf(model_.startSequence(client_, sequenceOf(run), owner_));
        // Running from the INIT on, so that the starter never reads the last list's end.
        if (refusal == ListRefusal::None) history_.noteStarted();
        return refusal;
    }
    bool abortList() override { return model_.abortSequence(client_); }

  private:
    SupplyModel& model_;
    ListHistory& history_;
    const void* client_;
    QString owner_;
};

// One client: its socket and its session. A line that sets the supply waits for its turn at the
// model with the client's next bytes left in the socket, so one client neither grows the
// service's memory nor holds anyone else up by more than its one setting per turn. Nothing the
// client sends reaches the session before the screen has seen it: a connection that shows an
// HTTP line is closed with nothing of what came with it run.
class ScpiService::Connection : public QObject {
  public:
    struct Ends {
        // The connection ended, or a read or a write found the client gone, which an unbuffered
        // socket tells its caller alone.
        std::function<void(Connection*)> gone;
        // The client showed an HTTP line; it is closed and gone next.
        std::function<void(Connection*)> lookedLikeHttp;
    };

    Connection(QAbstractSocket* socket, SupplyModel& model, ModelInstrument& instrument,
               const std::string& version, Ends ends)
        : socket_(socket),
          kept_(platform::keepConnection(*socket)),
          model_(model),
          access_(model, instrument.listHistory(), this,
                  QStringLiteral("SCPI ") +
                      options::hostPortText(socket->peerAddress(), socket->peerPort())),
          session_(instrument, version, &access_),
          ends_(std::move(ends)) {
        adopt(socket_);
        connect(socket_, &QAbstractSocket::readyRead, this, &Connection::serve);
        readerWatch_.setInterval(kReaderWatchMs);
        connect(&readerWatch_, &QTimer::timeout, this, [this] {
            if (platform::wasReset(*socket_)) ends_.gone(this);
        });
    }
    // A client gone takes its waiting setting out of the line, and its lock with it.
    ~Connection() override {
        model_.dropSettings(this);
        model_.releaseLock(this);
        if (kept_ >= 0) platform::releaseConnection(kept_);
    }

    QAbstractSocket& socket() { return *socket_; }
    void noteFuse(bool tripped) { session_.noteFuse(tripped); }
    void noteSupplyLost(bool lost) { session_.noteSupplyLost(lost); }
    // Nothing of the client's left to run or to write.
    bool done() const {
        return !session_.pendingSetting() && !session_.waitsForList() && held_.empty() &&
               socket_->bytesToWrite() == 0;
    }

    void noteWatchdog(bool tripped) { session_.noteWatchdog(tripped); }
    // A list started or ended: a line that waits for its end runs on once the loop is back, not
    // inside the model's signal, which may come from a command of this very session.
    void noteList(bool running) {
        session_.noteList(running);
        if (running || !session_.waitsForList()) return;
        QMetaObject::invokeMethod(this, &Connection::resumeAfterList, Qt::QueuedConnection);
    }

    // Runs what the client sent, as far as its unread answers leave room, up to a setting; and
    // while those hold it up, reads on into a bounded store, so that a client that leaves is
    // seen to leave and its lines in line are dropped, not run on. A client that has sent its
    // last byte has all its lines run and answered before its connection is closed.
    void serve() {
        if (closing_) return;
        if (inputEnded_ && platform::wasReset(*socket_)) {
            ends_.gone(this);
            return;
        }
        if (!held_.empty() && runnable()) run(std::exchange(held_, {}));
        char bytes[4096];
        // Not while Qt holds answers the system did not take: a read that meets the end of
        // stream closes Qt's socket, and them with it.
        while (connected() && !inputEnded_ && socket_->bytesToWrite() == 0) {
            const bool running = held_.empty() && runnable();
            const std::size_t room =
                running ? sizeof bytes : std::min(sizeof bytes, kHeldBytes - held_.size());
            if (room == 0) break;
            const qint64 count = socket_->read(bytes, qint64(room));
            if (count <= 0) break;
            // Any bytes at all from any client keep the watchdog from tripping.
            model_.feedWatchdog();
            const std::string_view read(bytes, static_cast<std::size_t>(count));
            if (!screen_.passes(read)) {
                ends_.lookedLikeHttp(this);
                return;
            }
            if (running) {
                run(read);
            } else {
                held_.append(read);
                lookForAbort();
            }
            // All there was: another read would find nothing, and new bytes wake the loop.
            if (count < qint64(room)) break;
        }
        // A read or a write that found the client gone left the socket unconnected, and an
        // unbuffered socket tells that to no one else; the end of the client's stream alone
        // leaves the kept descriptor to answer on.
        if (!connected() && !(endOfStream() && continueOnKept())) {
            ends_.gone(this);
            return;
        }
        if (inputEnded_ && done()) close();
    }

  private:
    // How soon a client that closed its socket, rather than its sending side alone, is seen
    // to have gone by the reset its probe draws; its setting in line is dropped then.
    static constexpr int kReaderWatchMs = 20;

    bool connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
    bool runnable() const {
        return !session_.pendingSetting() && !session_.waitsForList() &&
               socket_->bytesToWrite() < kUnreadAnswers;
    }
    bool endOfStream() const {
        return !inputEnded_ && socket_->error() == QAbstractSocket::RemoteHostClosedError;
    }

    // The socket's end, however it ends, and answers taken that make room for more.
    void adopt(QAbstractSocket* socket) {
        socket->setParent(this);
        connect(socket, &QAbstractSocket::bytesWritten, this, &Connection::serve);
        connect(socket, &QAbstractSocket::disconnected, this, [this] { ends_.gone(this); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
            if (socket == socket_ && !connected()) ends_.gone(this);
        });
    }

    // Qt read the end of the client's stream as the end of the connection and closed its
    // socket; the kept descriptor still holds the connection. The answers go out on it, and
    // nothing more is read.
    bool continueOnKept() {
        if (kept_ < 0) return false;
        auto* socket = new QAbstractSocket(QAbstractSocket::TcpSocket, this);
        if (!socket->setSocketDescriptor(kept_, QAbstractSocket::ConnectedState,
                                         QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            delete socket;
            return false;
        }
        kept_ = -1;
        socket_->disconnect(this);
        socket_->deleteLater();
        socket_ = socket;
        adopt(socket_);
        inputEnded_ = true;
        if (platform::wasReset(*socket_)) return false;
        if (!done()) {
            platform::probeReader(*socket_);
            readerWatch_.start();
        }
        return true;
    }

    // Once the answers are written; the socket tells its end, and the slot is freed then.
    void close() {
        closing_ = true;
        readerWatch_.stop();
        socket_->disconnectFromHost();
    }

    void run(std::string_view bytes) {
        answer(session_.receive(bytes));
        if (session_.pendingSetting()) requestPendingSetting();
        lookForAbort();
    }

    // The ABOR or *RST that the client sent after a line that waits for its list's end stops
    // the list now: they run only after it.
    void lookForAbort() {
        if (session_.waitsForList()) session_.abortAhead(held_);
    }

    void resumeAfterList() {
        if (closing_ || !connected()) return;
        answer(session_.resumeAfterList());
        if (session_.pendingSetting())
            requestPendingSetting();
        else
            serve();  // the bytes that waited
    }

    void requestPendingSetting() {
        const Codes codes = *session_.pendingSetting();
        model_.requestSetting(this, codes,
                              [self = QPointer<Connection>(this)](SettingResult result) {
                                  if (self) self->settled(result);
                              });
    }

    void settled(SettingResult result) {
        if (!connected() || (inputEnded_ && platform::wasReset(*socket_))) {
            ends_.gone(this);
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
    qintptr kept_;  // a second descriptor of the connection, until the end of stream needs it
    SupplyModel& model_;
    ModelAccess access_;
    Session session_;
    HttpScreen screen_;
    Ends ends_;
    std::string held_;         // read while a setting or unread answers held the client up
    bool inputEnded_ = false;  // the client's end of stream came: nothing more is read
    bool closing_ = false;     // all run: the socket closes once the answers are written
    QTimer readerWatch_;       // after the end of stream, while lines are left to run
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
                        }}),
      httpLookalikes_(tell_, {texts::scpiHttpClosed, texts::scpiHttpsClosed}) {}

void ScpiService::serve(SupplyModel& model) {
    if (instrument_) return;
    model_ = &model;
    instrument_.emplace(model);
    server_.onConnection([this] { acceptClients(); });
    // Every poll, so that a trip that clears before a client asks is still latched for it.
    connect(&model, &SupplyModel::polled, this, [this](bool tripped) {
        for (const auto& connection : connections_) connection->noteFuse(tripped);
    });
    // The clients stay while the supply is gone: each sees it in its questionable register.
    const auto noteSupplyLost = [this](bool lost) {
        for (const auto& connection : connections_) connection->noteSupplyLost(lost);
    };
    connect(&model, &SupplyModel::lost, this, [noteSupplyLost] { noteSupplyLost(true); });
    connect(&model, &SupplyModel::returned, this, [noteSupplyLost] { noteSupplyLost(false); });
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
    // Each step's start tells it again; only a list's start is an event.
    connect(&model, &SupplyModel::sequenceStepStarted, this,
            [this](std::size_t step, long long round, qint64 plannedMs, qint64 lateMicros) {
                instrument_->listHistory().noteStep(step, round, plannedMs, lateMicros);
                for (const auto& connection : connections_) connection->noteList(true);
            });
    connect(&model, &SupplyModel::sequenceEnded, this, [this](SequenceOutcome outcome) {
        // The end of a list told after the next one started is that one's past.
        if (!model_->sequenceRunning()) instrument_->listHistory().noteEnded(listStateOf(outcome));
        for (const auto& connection : connections_) connection->noteList(false);
    });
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
    // The program may end now: the count of the second under way is not left out.
    refusals_.flush();
    httpLookalikes_.flush();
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
    Connection::Ends ends{[this](Connection* gone) { forget(gone); },
                          [this](Connection* http) { closeAsHttp(*http); }};
    auto connection =
        std::make_unique<Connection>(&socket, *model_, *instrument_, version_, std::move(ends));
    Connection* added = connection.get();
    connections_.push_back(std::move(connection));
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
    // One that has sent its last line but has lines to run or answers to write is not left.
    for (const auto& connection : connections_)
        if (platform::hasLeft(connection->socket()) && connection->done())
            left.push_back(connection.get());
    for (Connection* connection : left) {
        forget(connection);
        connection->socket().abort();
    }
}

void ScpiService::closeAsHttp(Connection& connection) {
    QAbstractSocket& socket = connection.socket();
    httpLookalikes_.refused(options::hostPortText(socket.peerAddress(), socket.peerPort()));
    // At once, its unread bytes with it: nothing more of it is run, nor answered.
    socket.abort();
    forget(&connection);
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
