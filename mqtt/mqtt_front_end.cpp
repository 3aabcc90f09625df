/*
 * Joins a supply's model to the broker. serve() connects the model's signals to the publishing of
 * state and availability, and the connection's signals to republishing and to incoming commands. A
 * command passes from take() through parsing to request(), which queues it with the model, and its
 * outcome goes out by answer() on PREFIX/result. The last compared state keeps unchanged states
 * from being sent on every signal, and a timer repeats the state in quiet times. After close()
 * nothing more is published or taken.
 */
#include "mqtt/mqtt_front_end.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSysInfo>
#include <utility>

#include "model/texts.h"
#include "model/typed_code.h"
#include "mqtt/discovery.h"
#include "mqtt/state_message.h"
#include "web/model_reading.h"

namespace zdroj::mqtt {

namespace {

QString commandRefusal() {
    return QStringLiteral(
        "Příkaz chce objekt JSON s napětím nebo pojistkou, např. {\"voltage\": 1.5, "
        "\"current\": 0.5}.");
}

QString nothingProgrammedYet() {
    return QStringLiteral(
        "Nastavení zdroje ještě není známé: pošlete napětí i proudovou pojistku.");
}

QString tooManyWaiting() {
    return QStringLiteral("Na zdroj už čeká příliš mnoho příkazů; zkuste to za chvíli.");
}

}  // namespace

MqttFrontEnd::MqttFrontEnd(MqttConnection& connection, QString prefix, Tell tell,
                           std::string version, QObject* parent)
    : QObject(parent),
      connection_(connection),
      prefix_(std::move(prefix)),
      tell_(std::move(tell)),
      version_(std::move(version)) {
    // Only the interval is set here; the timer starts in serve(), when there is a model to
    // publish.
    stateEvery_.setInterval(kStateEvery);
    connect(&stateEvery_, &QTimer::timeout, this, &MqttFrontEnd::publishState);
}

// Unless close() ran earlier, this still uses the connection and the served model, so both must
// outlive the front-end.
MqttFrontEnd::~MqttFrontEnd() { close(); }

// Retained, so that a client subscribing later learns the current availability at once.
MqttMessage MqttFrontEnd::availability(const QString& prefix, bool online) {
    return {prefix + QStringLiteral("/availability"),
            online ? QByteArrayLiteral("online") : QByteArrayLiteral("offline"), 1, true};
}

QString MqttFrontEnd::defaultPrefix(const std::string& serial) {
    QString level = serial.empty() ? QSysInfo::machineHostName() : QString::fromStdString(serial);
    // A slash would split the level in two, and "+" and "#" are wildcards that a topic to publish
    // on may not contain. The serial "AB/1" gives "zdroj/AB_1"; with neither a serial nor a host
    // name the result is "zdroj/zdroj".
    for (QChar& c : level)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#')) c = u'_';
    if (level.isEmpty()) level = QStringLiteral("zdroj");
    return QStringLiteral("zdroj/") + level;
}

void MqttFrontEnd::serve(SupplyModel& model) {
    // One front-end serves one model, once: a second call, or one after close(), does nothing.
    if (model_ || closed_) return;
    model_ = &model;
    // Every change the state shows comes with one of these. Of the polls only the first answered
    // one is a change (comparedState()), so the 100 ms tick builds no state after it.
    connect(&model, &SupplyModel::polled, this, [this](bool) {
        // Must be read before the next line sets the time, or no poll would ever count as the
        // first.
        const bool first = !lastPollMs_;
        lastPollMs_ = QDateTime::currentMSecsSinceEpoch();
        if (first) publishStateIfChanged();
    });
    connect(&model, &SupplyModel::programmedChanged, this, &MqttFrontEnd::publishStateIfChanged);
    connect(&model, &SupplyModel::reportedChanged, this, &MqttFrontEnd::publishStateIfChanged);
    connect(&model, &SupplyModel::fuseChanged, this, &MqttFrontEnd::publishStateIfChanged);
    connect(&model, &SupplyModel::accessChanged, this, &MqttFrontEnd::publishStateIfChanged);
    connect(&model, &SupplyModel::sequenceStepStarted, this, &MqttFrontEnd::publishStateIfChanged);
    connect(&model, &SupplyModel::sequenceEnded, this, &MqttFrontEnd::publishStateIfChanged);
    // The loss and the return publish the state without comparing it, after the availability that
    // tells clients how to take it.
    connect(&model, &SupplyModel::lost, this, [this] {
        connection_.publish(availability(prefix_, false));
        publishState();
    });
    connect(&model, &SupplyModel::returned, this, [this] {
        connection_.publish(availability(prefix_, true));
        publishState();
    });
    // Comes on each reconnect too. What was published while the connection was down was dropped,
    // so everything is sent again.
    connect(&connection_, &MqttConnection::connected, this, &MqttFrontEnd::publishAll);
    connect(&connection_, &MqttConnection::received, this, &MqttFrontEnd::take);
    connection_.subscribe(prefix_ + QStringLiteral("/set"), 1);
    connection_.subscribe(prefix_ + QStringLiteral("/off"), 1);
    stateEvery_.start();
    tell_(QStringLiteral("MQTT: zdroj je na brokeru pod tématy „%1/…“.").arg(prefix_));
    // The connection may have come up before serve(), and its signal would then have been missed.
    // If the signal is still queued, publishAll() runs twice and merely replaces the retained
    // messages.
    if (connection_.isConnected()) publishAll();
}

void MqttFrontEnd::close() {
    if (closed_) return;
    // Set before the settings are dropped, so that a callback which still runs for one of them
    // finds it and sends no answer.
    closed_ = true;
    stateEvery_.stop();
    if (!model_) return;
    disconnect(model_, nullptr, this, nullptr);
    disconnect(&connection_, nullptr, this, nullptr);
    model_->dropSettings(this);
}

void MqttFrontEnd::publishAll() {
    if (!model_ || closed_) return;
    connection_.publish(availability(prefix_, !model_->supplyLost()));
    for (MqttMessage& message : discoveryMessages({prefix_, model_->serialNumber(), version_}))
        connection_.publish(std::move(message));
    publishState();
}

// Dereferences `model_` without a test; the callers check it first. The time of the last poll is
// kept here and put over whatever readingOf() filled in.
web::MetricsReading MqttFrontEnd::reading() const {
    web::MetricsReading read = web::readingOf(*model_);
    read.lastPollMs = lastPollMs_;
    return read;
}

void MqttFrontEnd::publishState() {
    if (!model_ || closed_) return;
    // Recorded even when the connection is down and the message is dropped; publishAll() makes up
    // for that on the next connect.
    lastState_ = comparedState();
    connection_.publish({prefix_ + QStringLiteral("/state"), stateMessage(reading()), 1, true});
    stateEvery_.start();  // the next one at most kStateEvery after this
}

QJsonObject MqttFrontEnd::comparedState() const {
    web::MetricsReading read = reading();
    // The poll's time alone is no change (it would publish ten times a second), but the first
    // answered poll is: from then on the state says when the supply last answered.
    if (read.lastPollMs) read.lastPollMs = 0;
    return stateObject(read);
}

void MqttFrontEnd::publishStateIfChanged() {
    if (!model_ || closed_) return;
    if (comparedState() != lastState_) publishState();
}

void MqttFrontEnd::take(const QString& topic, const QByteArray& payload) {
    if (!model_ || closed_) return;
    if (topic == prefix_ + QStringLiteral("/set")) return takeSetting(payload);
    // The payload is ignored: any message on this topic asks for zero voltage and zero current,
    // even while the programmed setting is unknown.
    if (topic == prefix_ + QStringLiteral("/off")) return request("off", Codes{0, 0});
}

void MqttFrontEnd::takeSetting(const QByteArray& payload) {
    // Invalid JSON, or JSON that is not an object, yields an empty object here, so it ends in the
    // refusal below. Unknown keys are ignored. A null counts as given and goes to readTypedCode().
    const QJsonObject body = QJsonDocument::fromJson(payload).object();
    const QJsonValue voltageGiven = body.value(QStringLiteral("voltage"));
    const QJsonValue currentGiven = body.value(QStringLiteral("current"));
    if (voltageGiven.isUndefined() && currentGiven.isUndefined())
        return answer("set", "refused", commandRefusal());
    // Both read before anything is sent; the first refusal is the answer, as on the command line.
    std::optional<Codes> codes = model_->programmed();
    if ((voltageGiven.isUndefined() || currentGiven.isUndefined()) && !codes)
        return answer("set", "refused", nothingProgrammedYet());
    // Reached only when both values are given, so each zero is overwritten below before the
    // request is made.
    if (!codes) codes = Codes{0, 0};
    if (!voltageGiven.isUndefined()) {
        const TypedCode voltage = readTypedCode(voltageGiven, kTypedVoltage);
        if (!voltage.ok()) return answer("set", "refused", voltage.refusal);
        codes->voltageCode = std::uint8_t(voltage.code);
    }
    if (!currentGiven.isUndefined()) {
        const TypedCode current = readTypedCode(currentGiven, kTypedCurrent);
        if (!current.ok()) return answer("set", "refused", current.refusal);
        codes->currentCode = std::uint8_t(current.code);
    }
    request("set", *codes);
}

// `waiting_` counts the commands handed to the model and not yet answered. It rises before the
// model is called, so it is right even if the callback runs at once, and each callback lowers it
// again. At the limit a command is refused without reaching the model.
void MqttFrontEnd::request(const char* command, Codes codes) {
    if (waiting_ >= kMostWaitingSettings) return answer(command, "refused", tooManyWaiting());
    ++waiting_;
    // The model may hold the callback longer than this object lives; the guarded pointer then
    // reads as null and the callback returns.
    QPointer<MqttFrontEnd> self(this);
    // The front-end is the source: its commands take one turn per round with the others'.
    model_->requestSetting(this, codes, [self, command, codes](SettingResult result) {
        if (!self || self->closed_) return;
        --self->waiting_;
        switch (result) {
            case SettingResult::Confirmed:
                // Only a confirmed setting carries its codes, so the other results show no voltage
                // or current.
                return self->answer(command, "confirmed", texts::settingMade(codes), codes);
            case SettingResult::Failed:
                return self->answer(command, "failed", texts::communicationError());
            case SettingResult::Refused:
                return self->answer(command, "refused",
                                    texts::settingRefusal(*self->model_, self.data()));
            // Leaves the switch for the answer below it, which reports the command as refused
            // because the supply is not connected.
            case SettingResult::Lost:
                break;
        }
        self->answer(command, "refused", texts::notConnected());
    });
}

void MqttFrontEnd::answer(const char* command, const char* result, const QString& message,
                          std::optional<Codes> codes) {
    QJsonObject body{{QStringLiteral("command"), QLatin1String(command)},
                     {QStringLiteral("result"), QLatin1String(result)},
                     {QStringLiteral("message"), message}};
    if (codes) {
        body.insert(QStringLiteral("voltage"), gridValue(codes->voltageCode, protocol::kVoltage));
        body.insert(QStringLiteral("current"), gridValue(codes->currentCode, protocol::kCurrent));
    }
    // Not retained, unlike the state: a result belongs to one command, and a client subscribing
    // later should not take an old one for its own.
    connection_.publish({prefix_ + QStringLiteral("/result"),
                         QJsonDocument(body).toJson(QJsonDocument::Compact), 1, false});
}

}  // namespace zdroj::mqtt
