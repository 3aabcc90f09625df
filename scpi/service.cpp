#include "scpi/service.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
// winsock2.h first
#include <mstcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include "model/texts.h"
#include "scpi/listen_failure.h"
#include "scpi/session.h"

namespace zdroj::scpi {

namespace {

// What the socket may hold of a client's bytes before the service takes them, and what the
// service writes ahead of a client that does not read its answers before it stops reading its
// commands.
constexpr qint64 kReadBuffer = 16 * 1024;
constexpr qint64 kUnreadAnswers = 64 * 1024;

// A client whose computer vanished (cable pulled, power cut) never closes its connection, and
// would hold its slot for ever: after half a minute of silence the system probes it every five
// seconds and gives up after six probes unanswered, a minute in all. Best effort: a system that
// refuses an option keeps its own timing.
constexpr int kKeepAliveIdleS = 30;
constexpr int kKeepAliveIntervalS = 5;
constexpr int kKeepAliveProbes = 6;

// What a client over the limit reads before its connection is closed.
constexpr char kTooManyClients[] = "-310,\"System error; too many clients\"\n";

void keepAlive(QTcpSocket& socket) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr descriptor = socket.socketDescriptor();
#if defined(__linux__)
    const int fd = static_cast<int>(descriptor);
    const int idle = kKeepAliveIdleS, interval = kKeepAliveIntervalS, probes = kKeepAliveProbes;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // Probes wait while an answer is still unacknowledged, and its retransmissions would hold a
    // vanished client's slot for a quarter of an hour: the same minute bounds those. (A client
    // that keeps its receive window shut that long is given up as well.)
    const unsigned int giveUpMs =
        1000u * (kKeepAliveIdleS + kKeepAliveIntervalS * kKeepAliveProbes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &giveUpMs, sizeof giveUpMs);
#elif defined(_WIN32)
    // Windows sends a fixed ten probes.
    tcp_keepalive values{1, 1000u * kKeepAliveIdleS, 1000u * kKeepAliveIntervalS};
    DWORD returned = 0;
    WSAIoctl(static_cast<SOCKET>(descriptor), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr,
             0, &returned, nullptr, nullptr);
#else
    Q_UNUSED(descriptor);
#endif
}

// True when the client has closed its end and left nothing to run: its end of stream is next in
// the socket and Qt holds none of its bytes. A client that closes and at once connects anew can
// be accepted before its old connection's end is read on the same pass of the loop; its old
// slot is free, though the service has not been told yet.
bool hasLeft(QTcpSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return true;
    if (socket.bytesAvailable() > 0) return false;
    char next;
#ifdef _WIN32
    // Qt's sockets do not block, so an empty socket answers at once.
    const int got = ::recv(static_cast<SOCKET>(socket.socketDescriptor()), &next, 1, MSG_PEEK);
    if (got == SOCKET_ERROR) return WSAGetLastError() != WSAEWOULDBLOCK;
#else
    const auto got =
        ::recv(static_cast<int>(socket.socketDescriptor()), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
#endif
    return got == 0;
}

// True when the client has closed its end but left lines to run, after which its connection
// ends. Only Linux tells a closed end behind unread bytes.
bool isLeaving(QTcpSocket& socket) {
#ifdef __linux__
    pollfd closed{static_cast<int>(socket.socketDescriptor()), POLLRDHUP, 0};
    return poll(&closed, 1, 0) == 1 && (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
#else
    Q_UNUSED(socket);
    return false;
#endif
}

// How long a client over the limit waits for a slot that a leaving client is about to free.
constexpr int kLeavingGraceMs = 1000;

}  // namespace

ModelInstrument::ModelInstrument(SupplyModel& model) : model_(model) {}

namespace {

std::optional<Codes> codesOf(const std::optional<ActualValues>& values) {
    if (!values) return std::nullopt;
    return Codes{values->voltageCode, values->currentCode};
}

}  // namespace

std::optional<Codes> ModelInstrument::programmed() const { return codesOf(model_.programmed()); }

std::optional<Codes> ModelInstrument::reported() const { return codesOf(model_.reported()); }

bool ModelInstrument::fuseTripped() const { return model_.fuseTripped(); }

// One client: its socket and its session. A line that sets the supply waits for its turn at the
// model with the client's next bytes left in the socket, so one client neither grows the
// service's memory nor holds anyone else up by more than its one setting per turn.
class ScpiService::Connection : public QObject {
  public:
    Connection(QTcpSocket* socket, SupplyModel& model, Instrument& instrument,
               const std::string& version)
        : socket_(socket), model_(model), session_(instrument, version) {
        socket_->setParent(this);
        socket_->setReadBufferSize(kReadBuffer);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::serve);
        // Answers taken by the client make room to read its next commands.
        connect(socket_, &QTcpSocket::bytesWritten, this, &Connection::serve);
    }
    // A client gone takes its waiting setting out of the line.
    ~Connection() override { model_.dropSettings(this); }

    QTcpSocket& socket() { return *socket_; }
    void noteFuse(bool tripped) { session_.noteFuse(tripped); }

    // Runs what the client sent, as far as its unread answers leave room, up to a setting.
    void serve() {
        if (session_.pendingSetting()) return;
        char bytes[4096];
        while (connected() && socket_->bytesToWrite() < kUnreadAnswers) {
            const qint64 count = socket_->read(bytes, sizeof bytes);
            if (count <= 0) return;
            answer(session_.receive(std::string_view(bytes, static_cast<std::size_t>(count))));
            if (session_.pendingSetting()) {
                requestPendingSetting();
                return;
            }
        }
    }

  private:
    bool connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }

    void requestPendingSetting() {
        const Codes codes = *session_.pendingSetting();
        model_.requestSetting(
            this,
            {static_cast<std::uint8_t>(codes.voltage), static_cast<std::uint8_t>(codes.current)},
            [self = QPointer<Connection>(this)](SettingResult result) {
                if (self) self->settled(result);
            });
    }

    void settled(SettingResult result) {
        if (!connected()) return;
        answer(session_.settle(result));
        if (session_.pendingSetting())
            requestPendingSetting();
        else
            serve();  // the bytes that waited in the socket
    }

    void answer(const std::string& answers) {
        if (answers.empty() || !connected()) return;
        socket_->write(answers.data(), qint64(answers.size()));
        // At once rather than on the loop's next pass, which would cost each query another
        // wait for the socket to be writable.
        socket_->flush();
    }

    QTcpSocket* socket_;
    SupplyModel& model_;
    Session session_;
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
    connect(&server_, &QTcpServer::newConnection, this, &ScpiService::acceptClients);
    // Every poll, so that a trip that clears before a client asks is still latched for it.
    connect(&model, &SupplyModel::polled, this, [this](bool tripped) {
        for (const auto& connection : connections_) connection->noteFuse(tripped);
    });
    acceptClients();
}

ScpiService::~ScpiService() { close(); }

bool ScpiService::listen(const ListenAddress& address) {
    if (!server_.listen(address.host, address.port)) {
        tell_(texts::scpiCannotListen(addressText(address.host, address.port),
                                      listenFailure(server_.serverError())));
        return false;
    }
    tell_(texts::scpiListening(addressText(address.host, server_.serverPort())));
    if (!address.host.isLoopback()) tell_(texts::scpiReachableFromOutside());
    return true;
}

void ScpiService::close() {
    server_.close();
    // Aborting a socket tells its disconnection at once, which would forget it mid-loop.
    std::list<std::unique_ptr<Connection>> closing = std::move(connections_);
    connections_.clear();
    for (const auto& connection : closing) connection->socket().abort();
    const std::vector<QTcpSocket*> waiting = std::move(waiting_);
    waiting_.clear();
    for (QTcpSocket* socket : waiting) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void ScpiService::acceptClients() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) admit(*socket);
}

bool ScpiService::full() const {
    return connections_.size() >= static_cast<std::size_t>(kMaxClients);
}

void ScpiService::admit(QTcpSocket& socket) {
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

void ScpiService::take(QTcpSocket& socket) {
    keepAlive(socket);
    auto connection = std::make_unique<Connection>(&socket, *model_, *instrument_, version_);
    Connection* added = connection.get();
    connections_.push_back(std::move(connection));
    // The slot is free the moment the connection ends, however it ends.
    connect(&socket, &QTcpSocket::disconnected, this, [this, added] { forget(added); });
    connect(&socket, &QAbstractSocket::errorOccurred, this, [this, added, &socket] {
        if (socket.state() != QAbstractSocket::ConnectedState) forget(added);
    });
    added->serve();
}

bool ScpiService::someLeaving() {
    return std::any_of(connections_.begin(), connections_.end(),
                       [](const auto& connection) { return isLeaving(connection->socket()); });
}

void ScpiService::wait(QTcpSocket& socket) {
    QTcpSocket* waiting = &socket;
    waiting_.push_back(waiting);
    // Gone before its turn: nothing to refuse.
    connect(waiting, &QTcpSocket::disconnected, this, [this, waiting] {
        if (stopWaiting(waiting)) waiting->deleteLater();
    });
    QTimer::singleShot(kLeavingGraceMs, waiting, [this, waiting] {
        if (!stopWaiting(waiting)) return;  // it has a slot
        refuse(*waiting);
    });
}

bool ScpiService::stopWaiting(QTcpSocket* socket) {
    const auto found = std::find(waiting_.begin(), waiting_.end(), socket);
    if (found == waiting_.end()) return false;
    waiting_.erase(found);
    socket->disconnect(this);
    return true;
}

void ScpiService::admitWaiting() {
    while (!full() && !waiting_.empty()) {
        QTcpSocket* next = waiting_.front();
        stopWaiting(next);
        if (next->state() == QAbstractSocket::ConnectedState)
            take(*next);
        else
            next->deleteLater();
    }
}

void ScpiService::refuse(QTcpSocket& socket) {
    refusals_.refused(addressText(socket.peerAddress(), socket.peerPort()));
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
    std::vector<Connection*> left;
    for (const auto& connection : connections_)
        if (hasLeft(connection->socket())) left.push_back(connection.get());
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
