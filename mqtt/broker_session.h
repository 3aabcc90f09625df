#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "mqtt/mqtt_connection.h"

struct mosquitto;
struct mosquitto_message;

namespace zdroj::mqtt {

// libmosquitto's client driven on a thread of its own: it connects, serves the socket, and
// after a failure waits out a backoff and connects again, until it is stopped. Publishing and
// subscribing are safe from any thread. What it hears it posts, queued, to the receiver's thread
// while a receiver is set; it outlives its owner when its thread does (a name lookup cannot be
// interrupted), which is why it is held by a shared pointer.
class BrokerSession : public std::enable_shared_from_this<BrokerSession> {
  public:
    // Run on the receiver's thread.
    struct Handlers {
        std::function<void(const QString& line)> tell;
        std::function<void()> connected;
        std::function<void()> disconnected;
        std::function<void(const QString& topic, const QByteArray& payload)> received;
    };

    BrokerSession(ConnectionSettings settings, QObject* receiver, Handlers handlers);
    ~BrokerSession();
    BrokerSession(const BrokerSession&) = delete;
    BrokerSession& operator=(const BrokerSession&) = delete;

    void start();
    bool isConnected() const { return connected_; }
    void publish(const MqttMessage& message);
    void subscribe(const QString& topicFilter, int qos);
    // Publishes `last` if connected and disconnects once the broker confirmed it, else drops the
    // connection; within `bound` (and a poll's turn more for the thread to end).
    void stop(const std::optional<MqttMessage>& last, std::chrono::milliseconds bound);
    // Nothing is posted to the receiver from now on.
    void forgetReceiver();

  private:
    enum class Told { Nothing, Up, Unreachable, Refused, TlsFailed };
    enum class Ending { No, Disconnect, Drop };

    static void onConnect(struct mosquitto*, void* self, int code);
    static void onDisconnect(struct mosquitto*, void* self, int code);
    static void onSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted);
    static void onPublish(struct mosquitto*, void* self, int mid);
    static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
    static void onLog(struct mosquitto*, void* self, int level, const char* text);

    bool configure();
    void run();
    int serveSocket();
    void waitBeforeRetry(std::chrono::milliseconds delay);
    void reportFailure(int error, int systemError);
    void wake() const;
    bool ending() const { return ending_ != Ending::No; }
    void post(std::function<void()> call);
    void tell(const QString& line);

    const ConnectionSettings settings_;
    const QString brokerName_;
    const Handlers handlers_;
    struct mosquitto* mosq_ = nullptr;
    int wakeFd_ = -1;  // an eventfd: publish, subscribe and stop wake the thread's poll
    std::thread thread_;

    std::atomic<bool> connected_ = false;
    std::atomic<Ending> ending_ = Ending::No;

    // Guards the receiver, the subscriptions and what the subscriptions made on a connect wait
    // for, so that a subscribe() racing a connect is made exactly once.
    mutable std::mutex mutex_;
    QObject* receiver_ = nullptr;
    std::vector<std::pair<QString, int>> subscriptions_;
    std::set<int> awaitedSubscriptions_;
    bool connectAnnounced_ = false;

    // Guards what stop() waits for: the broker's confirmation of `last`, the thread's end.
    std::mutex endMutex_;
    std::condition_variable endChanged_;
    bool awaitingLast_ = false;
    std::set<int> confirmedWhileAwaiting_;
    bool threadEnded_ = false;

    // The session's thread alone.
    Told told_ = Told::Nothing;
    int connackCode_ = 0;
    int disconnectErrno_ = 0;
    bool certificateRejected_ = false;
};

}  // namespace zdroj::mqtt
