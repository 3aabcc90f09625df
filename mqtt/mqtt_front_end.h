#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "model/supply_model.h"
#include "mqtt/mqtt_connection.h"
#include "web/metrics.h"

namespace zdroj::mqtt {

// The supply on the lab's broker, under one topic prefix:
//   PREFIX/availability  "online" / "offline", retained ("offline" also as the connection's
//                        will, at a lost supply and at the end)
//   PREFIX/state         the state JSON (state_message.h), retained, on every change and at
//                        least every kStateEvery
//   PREFIX/set           {"voltage": 1.5, "current": 0.5}, either alone keeping the other
//                        programmed value; numbers or strings as zdroj-ctl reads them
//   PREFIX/off           0 V / 0 A, whatever the payload
//   PREFIX/result        each command's answer: {"command": "set", "result": "confirmed" |
//                        "refused" | "failed", "message": "...", "voltage": .., "current": ..}
// and Home Assistant's discovery (discovery.h). Its settings take their turns with every other
// source's as one source of its own, under the lock and the watchdog; on every (re)connect the
// retained messages are published again.
class MqttFrontEnd : public QObject {
    Q_OBJECT

  public:
    using Tell = std::function<void(const QString& line)>;

    static constexpr std::chrono::seconds kStateEvery{10};
    // Commands that may wait for the supply at once; more are refused, so that a flood cannot
    // hold the program's memory (the model's turns keep it from starving the other sources).
    static constexpr int kMostWaitingSettings = 8;

    // `connection` outlives the front-end; `version`: the program's, for the discovery.
    MqttFrontEnd(MqttConnection& connection, QString prefix, Tell tell, std::string version = {},
                 QObject* parent = nullptr);
    ~MqttFrontEnd() override;

    // From now on the supply is published and commanded; once.
    void serve(SupplyModel& model);
    // Stops serving. The host then stops the connection with "offline" as its last message, which
    // the connection waits to have confirmed; publishing it here too would say it twice.
    void close();

    QString prefix() const { return prefix_; }
    // PREFIX/availability, retained: the will is its "offline".
    static MqttMessage availability(const QString& prefix, bool online);
    // zdroj/ and the supply's serial, or the host's name for a supply without one, in the
    // letters a topic level takes (no '/', '+', '#').
    static QString defaultPrefix(const std::string& serial);

  private:
    void publishAll();
    void publishState();
    void publishStateIfChanged();
    void take(const QString& topic, const QByteArray& payload);
    void takeSetting(const QByteArray& payload);
    void request(const char* command, Codes codes);
    void answer(const char* command, const char* result, const QString& message,
                std::optional<Codes> codes = std::nullopt);
    web::MetricsReading reading() const;
    // The state as changes are told by: the poll's time only as whether there was one.
    QJsonObject comparedState() const;

    MqttConnection& connection_;
    QString prefix_;
    Tell tell_;
    std::string version_;
    SupplyModel* model_ = nullptr;
    bool closed_ = false;
    int waiting_ = 0;
    std::optional<qint64> lastPollMs_;
    QJsonObject lastState_;  // comparedState() as last published
    QTimer stateEvery_;
};

}  // namespace zdroj::mqtt
