#include "mqtt/broker_session.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mqtt/connection_texts.h"

namespace zdroj::mqtt {

namespace {

using namespace std::chrono_literals;

// The broker hears from the program at least this often (seconds), and takes it for dead, and
// says its will, after one and a half of them without a word.
constexpr int kKeepAliveSeconds = 10;
// A retry after 1 s, then twice as long each time, so that a broker back after a long outage has
// every program back within this.
constexpr auto kFirstRetry = 1000ms;
constexpr auto kLongestRetry = 10000ms;
// Keep-alive is counted in seconds, so a poll wakes the thread at least this often.
constexpr int kPollMs = 1000;
// Woken at once, the thread takes a drop within this; only a name lookup holds it longer.
constexpr auto kDropWait = 100ms;

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::chrono::milliseconds retryDelay(int failures) {
    auto delay = kFirstRetry;
    for (int i = 0; i < failures && delay < kLongestRetry; ++i) delay *= 2;
    return std::min(delay, kLongestRetry);
}

}  // namespace

BrokerSession::BrokerSession(ConnectionSettings settings, QObject* receiver, Handlers handlers)
    : settings_(std::move(settings)),
      brokerName_(brokerName(settings_.broker)),
      handlers_(std::move(handlers)),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      receiver_(receiver) {}

BrokerSession::~BrokerSession() {
    if (thread_.joinable()) {
        // The thread holds the last reference when it outlived stop(): it is ending here.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            ending_ = Ending::Drop;
            wake();
            thread_.join();
        }
    }
    // Closes a socket still open without a DISCONNECT, so the broker says the will.
    if (mosq_) mosquitto_destroy(mosq_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool BrokerSession::configure() {
    initLibraryOnce();
    const QByteArray clientId = settings_.clientId.toUtf8();
    mosq_ = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!mosq_ || wakeFd_ < 0) {
        tell(texts::brokerSetupFailed(brokerName_, QStringLiteral("nedostatek paměti")));
        return false;
    }
    // Packets go out from this session's thread only; publishing merely queues them.
    mosquitto_threaded_set(mosq_, true);
    // No cap on the messages awaiting the broker's confirmation: a cap would hold back the last
    // message (the "offline") behind those a stalled broker has not confirmed.
    mosquitto_max_inflight_messages_set(mosq_, 0);
    mosquitto_connect_callback_set(mosq_, &BrokerSession::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &BrokerSession::onDisconnect);
    mosquitto_subscribe_callback_set(mosq_, &BrokerSession::onSubscribe);
    mosquitto_publish_callback_set(mosq_, &BrokerSession::onPublish);
    mosquitto_message_callback_set(mosq_, &BrokerSession::onMessage);

    const MqttMessage& will = settings_.will;
    if (!will.topic.isEmpty()) {
        const QByteArray topic = will.topic.toUtf8();
        if (mosquitto_will_set(mosq_, topic.constData(), int(will.payload.size()),
                               will.payload.constData(), will.qos,
                               will.retain) != MOSQ_ERR_SUCCESS) {
            tell(texts::brokerSetupFailed(brokerName_, QStringLiteral("neplatné téma závěti")));
            return false;
        }
    }
    if (settings_.user) {
        const QByteArray user = settings_.user->toUtf8();
        const QByteArray password = settings_.password.value_or(QString()).toUtf8();
        mosquitto_username_pw_set(mosq_, user.constData(),
                                  settings_.password ? password.constData() : nullptr);
    }
    if (settings_.broker.tls) {
        mosquitto_log_callback_set(mosq_, &BrokerSession::onLog);
        const QByteArray caFile = settings_.caFile.value_or(QString()).toUtf8();
        const int rc =
            settings_.caFile
                ? mosquitto_tls_set(mosq_, caFile.constData(), nullptr, nullptr, nullptr, nullptr)
                : mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            tell(texts::brokerSetupFailed(
                brokerName_, settings_.caFile ? QStringLiteral("soubor certifikační autority „%1“ "
                                                               "nelze číst")
                                                    .arg(*settings_.caFile)
                                              : QStringLiteral("TLS nelze nastavit")));
            return false;
        }
    }
    return true;
}

void BrokerSession::start() {
    if (mosq_ || ending() || !configure()) return;
    // The thread keeps the session alive for as long as it runs.
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
}

void BrokerSession::run() {
    const QByteArray host = settings_.broker.host.toUtf8();
    int failures = 0;
    bool first = true;
    while (!ending()) {
        connackCode_ = 0;
        disconnectErrno_ = 0;
        certificateRejected_ = false;
        errno = 0;
        int rc = first ? mosquitto_connect_async(mosq_, host.constData(), settings_.broker.port,
                                                 kKeepAliveSeconds)
                       : mosquitto_reconnect_async(mosq_);
        int systemError = errno;
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = serveSocket();
            systemError = disconnectErrno_;
        }
        if (ending()) break;
        if (told_ == Told::Up) failures = 0;
        reportFailure(rc, systemError);
        waitBeforeRetry(retryDelay(failures++));
    }
    std::lock_guard lock(endMutex_);
    threadEnded_ = true;
    endChanged_.notify_all();
}

int BrokerSession::serveSocket() {
    for (;;) {
        const int socket = mosquitto_socket(mosq_);
        if (socket < 0) return MOSQ_ERR_NO_CONN;  // closed after the DISCONNECT went out
        pollfd fds[2] = {
            {socket, short(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0},
            {wakeFd_, POLLIN, 0},
        };
        if (poll(fds, 2, kPollMs) < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
        if (fds[1].revents & POLLIN) {
            eventfd_t count;
            eventfd_read(wakeFd_, &count);
        }
        if (ending_ == Ending::Drop) return MOSQ_ERR_SUCCESS;
        // Reading with nothing to read is harmless, and it is where a TLS handshake advances
        // whichever way the socket became ready.
        if (fds[0].revents) {
            if (const int rc = mosquitto_loop_read(mosq_, 1); rc != MOSQ_ERR_SUCCESS) return rc;
        }
        if (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_)) {
            if (const int rc = mosquitto_loop_write(mosq_, 1); rc != MOSQ_ERR_SUCCESS) return rc;
        }
        if (mosquitto_socket(mosq_) < 0) return MOSQ_ERR_NO_CONN;
        if (const int rc = mosquitto_loop_misc(mosq_); rc != MOSQ_ERR_SUCCESS) return rc;
    }
}

void BrokerSession::waitBeforeRetry(std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!ending()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms) return;
        pollfd fd{wakeFd_, POLLIN, 0};
        if (poll(&fd, 1, int(left.count()) + 1) > 0) {
            eventfd_t count;
            eventfd_read(wakeFd_, &count);
        }
    }
}

void BrokerSession::reportFailure(int error, int systemError) {
    Told now;
    QString line;
    if (error == MOSQ_ERR_CONN_REFUSED && connackCode_ != 0) {
        now = Told::Refused;
        line = texts::brokerRefused(brokerName_, connackCode_);
    } else if (error == MOSQ_ERR_TLS) {
        now = Told::TlsFailed;
        line = texts::brokerTlsFailed(brokerName_, certificateRejected_);
    } else {
        now = Told::Unreachable;
        line = texts::brokerUnreachable(brokerName_, error, systemError);
    }
    if (now != told_) tell(line);
    told_ = now;
}

void BrokerSession::publish(const MqttMessage& message) {
    if (!connected_ || ending()) return;
    const QByteArray topic = message.topic.toUtf8();
    if (mosquitto_publish(mosq_, nullptr, topic.constData(), int(message.payload.size()),
                          message.payload.constData(), message.qos,
                          message.retain) == MOSQ_ERR_SUCCESS)
        wake();
}

void BrokerSession::subscribe(const QString& topicFilter, int qos) {
    bool now;
    {
        std::lock_guard lock(mutex_);
        subscriptions_.emplace_back(topicFilter, qos);
        now = connected_;
    }
    if (now && mosq_) {
        mosquitto_subscribe(mosq_, nullptr, topicFilter.toUtf8().constData(), qos);
        wake();
    }
}

void BrokerSession::stop(const std::optional<MqttMessage>& last, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (!thread_.joinable()) {
        ending_ = Ending::Drop;
        return;
    }
    std::unique_lock lock(endMutex_);
    bool confirmed = false;
    if (last && connected_ && !ending()) {
        const QByteArray topic = last->topic.toUtf8();
        int mid = 0;
        // Its confirmation may come before its id is known here.
        awaitingLast_ = true;
        lock.unlock();
        const int rc = mosquitto_publish(mosq_, &mid, topic.constData(), int(last->payload.size()),
                                         last->payload.constData(), last->qos, last->retain);
        wake();
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS) {
            endChanged_.wait_until(lock, deadline,
                                   [this, mid] { return confirmedWhileAwaiting_.contains(mid); });
            confirmed = confirmedWhileAwaiting_.contains(mid);
        }
    }
    if (confirmed) {
        // A clean end: the broker drops the will, having been told the same.
        ending_ = Ending::Disconnect;
        lock.unlock();
        mosquitto_disconnect(mosq_);
        lock.lock();
        wake();
        endChanged_.wait_until(lock, deadline, [this] { return threadEnded_; });
    }
    if (!threadEnded_) {
        // Dropped without a DISCONNECT, the connection leaves its will for the broker to say.
        ending_ = Ending::Drop;
        wake();
        endChanged_.wait_for(lock, kDropWait, [this] { return threadEnded_; });
    }
    const bool ended = threadEnded_;
    connected_ = false;
    lock.unlock();
    // A thread in a name lookup cannot be interrupted: it ends on its own, holding the session.
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

void BrokerSession::forgetReceiver() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void BrokerSession::wake() const {
    if (wakeFd_ >= 0) eventfd_write(wakeFd_, 1);
}

void BrokerSession::post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void BrokerSession::tell(const QString& line) {
    if (handlers_.tell) post([this, line] { handlers_.tell(line); });
}

void BrokerSession::onConnect(struct mosquitto*, void* self, int code) {
    auto* session = static_cast<BrokerSession*>(self);
    if (code != 0) {
        session->connackCode_ = code;
        return;
    }
    session->told_ = Told::Up;
    session->tell(texts::brokerConnected(session->brokerName_));
    std::vector<std::pair<QString, int>> subscriptions;
    {
        std::lock_guard lock(session->mutex_);
        session->connected_ = true;
        session->connectAnnounced_ = false;
        session->awaitedSubscriptions_.clear();
        subscriptions = session->subscriptions_;
    }
    // The connect is announced once the broker has confirmed every subscription, so that what
    // is published to them from then on arrives.
    std::set<int> awaited;
    for (const auto& [filter, qos] : subscriptions) {
        int mid = 0;
        if (mosquitto_subscribe(session->mosq_, &mid, filter.toUtf8().constData(), qos) ==
            MOSQ_ERR_SUCCESS)
            awaited.insert(mid);
    }
    std::lock_guard lock(session->mutex_);
    session->awaitedSubscriptions_ = std::move(awaited);
    if (session->awaitedSubscriptions_.empty()) {
        session->connectAnnounced_ = true;
        if (session->receiver_)
            QMetaObject::invokeMethod(
                session->receiver_, [session] { session->handlers_.connected(); },
                Qt::QueuedConnection);
    }
}

void BrokerSession::onSubscribe(struct mosquitto*, void* self, int mid, int, const int*) {
    auto* session = static_cast<BrokerSession*>(self);
    std::lock_guard lock(session->mutex_);
    if (session->connectAnnounced_ || session->awaitedSubscriptions_.erase(mid) == 0) return;
    if (!session->awaitedSubscriptions_.empty()) return;
    session->connectAnnounced_ = true;
    if (session->receiver_)
        QMetaObject::invokeMethod(
            session->receiver_, [session] { session->handlers_.connected(); },
            Qt::QueuedConnection);
}

void BrokerSession::onDisconnect(struct mosquitto*, void* self, int) {
    const int systemError = errno;
    auto* session = static_cast<BrokerSession*>(self);
    session->disconnectErrno_ = systemError;
    bool wasAnnounced;
    {
        std::lock_guard lock(session->mutex_);
        wasAnnounced = session->connected_ && session->connectAnnounced_;
        session->connected_ = false;
        session->connectAnnounced_ = false;
    }
    if (wasAnnounced) session->post([session] { session->handlers_.disconnected(); });
}

void BrokerSession::onPublish(struct mosquitto*, void* self, int mid) {
    auto* session = static_cast<BrokerSession*>(self);
    std::lock_guard lock(session->endMutex_);
    if (session->awaitingLast_) {
        session->confirmedWhileAwaiting_.insert(mid);
        session->endChanged_.notify_all();
    }
}

void BrokerSession::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m) {
    auto* session = static_cast<BrokerSession*>(self);
    QString topic = QString::fromUtf8(m->topic);
    QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
    session->post([session, topic = std::move(topic), payload = std::move(payload)] {
        session->handlers_.received(topic, payload);
    });
}

void BrokerSession::onLog(struct mosquitto*, void* self, int level, const char* text) {
    // libmosquitto says why a TLS handshake failed only in its log, in OpenSSL's words.
    if (level == MOSQ_LOG_ERR && std::strstr(text, "certificate verify failed"))
        static_cast<BrokerSession*>(self)->certificateRejected_ = true;
}

}  // namespace zdroj::mqtt
