#include "web/web_front_end.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>
#include <memory>

#include "link/protocol.h"
#include "model/texts.h"

namespace zdroj::web {

namespace {

QJsonValue codesJson(const std::optional<ActualValues>& codes) {
    if (!codes) return QJsonValue::Null;
    return QJsonArray{codes->voltageCode, codes->currentCode};
}

QJsonValue codeJson(std::int16_t code) { return code < 0 ? QJsonValue() : QJsonValue(code); }

QJsonArray pointJson(const HistoryPoint& point) {
    return {double(point.timeMs), codeJson(point.reportedVoltageCode),
            codeJson(point.programmedVoltageCode), codeJson(point.programmedCurrentCode),
            point.fuseTripped};
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray resource(const QString& name) {
    QFile file(QStringLiteral(":/web/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of the chart library as Debian installs it; nothing when it is not there.
QByteArray chartFile(const char* suffix) {
    QFile file(QStringLiteral(ZDROJ_DYGRAPHS_JS)
                   .replace(QStringLiteral(".js"), QString::fromLatin1(suffix)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file and its zlib stream, made once: the chart library is most of the page's weight, and
// every browser takes "deflate".
struct PackedFile {
    explicit PackedFile(const QByteArray& content)
        : plain(content),
          deflated(content.isEmpty() ? QByteArray() : qCompress(content, 9).mid(4)) {}
    QByteArray plain;
    QByteArray deflated;  // qCompress's stream after its four bytes of length
};

void writeFile(HttpResponder& responder, const QByteArray& mimeType, const QByteArray& body,
               HttpHeaders headers = {}) {
    if (body.isEmpty()) return responder.write(404, "text/plain; charset=utf-8", "Nenalezeno.\n");
    // The files come with the program: a browser may keep them while it runs.
    headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    responder.write(200, mimeType, body, headers);
}

// A setting's answer to the page: its word for the script, the sentence it shows.
void answer(HttpResponder& responder, int status, const char* result, const QString& message) {
    const QJsonObject body{{QStringLiteral("result"), QString::fromLatin1(result)},
                           {QStringLiteral("message"), message}};
    responder.write(status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact),
                    {{"Cache-Control", "no-store"}});
}

std::optional<int> codeOf(const QJsonValue& value, const protocol::Scale& scale) {
    // The page sends the field's text as typed; a number is taken by its shortest text.
    const QString text = value.isDouble() ? QString::number(value.toDouble()) : value.toString();
    const QByteArray digits = text.trimmed().toUtf8();
    const protocol::CodeOrError parsed =
        protocol::parseCode(std::string_view(digits.constData(), digits.size()), scale);
    if (!parsed.ok()) return std::nullopt;
    return parsed.code;
}

}  // namespace

WebFrontEnd::WebFrontEnd(HttpService::Tell tell, std::optional<std::string> token, QObject* parent)
    : QObject(parent), http_(std::move(tell), token.has_value()), token_(std::move(token)) {
    addRoutes();
}

void WebFrontEnd::openFeed(const HttpRequest& request, HttpResponder responder) {
    // The points since the page was made, so that the plot misses none in between.
    const qint64 since = request.query.queryItemValue(QStringLiteral("since")).toLongLong();
    QJsonArray points;
    if (since > 0)
        for (const HistoryPoint& point : history_.since(since + 1)) points.append(pointJson(point));
    QJsonObject message = state();
    message.insert(QStringLiteral("points"), points);
    feed_.add(std::move(responder), compact(message));
}

WebFrontEnd::~WebFrontEnd() { close(); }

bool WebFrontEnd::listen(const scpi::ListenAddress& address) {
    if (!http_.listen(address)) return false;
    gate_.emplace(http_.reachableFromOutside(), token_);
    return true;
}

long long WebFrontEnd::refusedSettings() const { return gate_ ? gate_->refused() : 0; }

void WebFrontEnd::serve(SupplyModel& model) {
    if (model_) return;
    model_ = &model;
    connect(&model, &SupplyModel::fuseChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::readoutsChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::programmedChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::reportedChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::lost, this, &WebFrontEnd::tellLoss);
    record();
}

void WebFrontEnd::close() {
    if (!lossText_) feed_.closeAll(compact({{QStringLiteral("type"), QStringLiteral("end")}}));
    http_.close();
}

void WebFrontEnd::record() {
    if (!model_) return;
    HistoryPoint point;
    point.timeMs = QDateTime::currentMSecsSinceEpoch();
    if (const auto reported = model_->reported()) point.reportedVoltageCode = reported->voltageCode;
    if (const auto programmed = model_->programmed()) {
        point.programmedVoltageCode = programmed->voltageCode;
        point.programmedCurrentCode = programmed->currentCode;
    }
    point.fuseTripped = model_->fuseTripped();
    bool changed = history_.size() == 0;
    if (!changed) {
        HistoryPoint previous = history_.last();
        previous.timeMs = point.timeMs;
        changed = previous != point;
    }
    if (changed) history_.append(point);
    // The readouts are no point of the plot, but the pages show them: a change of them alone
    // (they follow the programmed values by a signal) goes out too.
    QJsonObject message = state();
    message.remove(QStringLiteral("now"));
    if (!changed && message == lastSent_) return;
    lastSent_ = message;
    message.insert(QStringLiteral("points"),
                   changed ? QJsonArray{pointJson(history_.last())} : QJsonArray());
    feed_.send(compact(message));
}

void WebFrontEnd::tellLoss(SupplyLoss loss) {
    lossText_ = texts::notConnected() + QLatin1Char(' ') + texts::lossLine(loss);
    feed_.closeAll(compact({{QStringLiteral("type"), QStringLiteral("lost")},
                            {QStringLiteral("message"), *lossText_}}));
}

QJsonObject WebFrontEnd::state() const {
    QJsonObject shown{{QStringLiteral("type"), QStringLiteral("state")},
                      {QStringLiteral("needsToken"), gate_ && gate_->needsToken()},
                      {QStringLiteral("now"), double(QDateTime::currentMSecsSinceEpoch())}};
    if (model_) {
        shown.insert(QStringLiteral("fuseTripped"), model_->fuseTripped());
        shown.insert(QStringLiteral("readouts"), codesJson(model_->readouts()));
        shown.insert(QStringLiteral("reported"), codesJson(model_->reported()));
        shown.insert(QStringLiteral("programmed"), codesJson(model_->programmed()));
        shown.insert(QStringLiteral("serial"), QString::fromStdString(model_->serialNumber()));
    }
    shown.insert(QStringLiteral("lost"), lossText_ ? QJsonValue(*lossText_) : QJsonValue());
    return shown;
}

QByteArray WebFrontEnd::page() const {
    QJsonObject start = state();
    QJsonArray points;
    for (const HistoryPoint& point :
         history_.since(QDateTime::currentMSecsSinceEpoch() - kPageHistoryMs))
        points.append(pointJson(point));
    start.insert(QStringLiteral("points"), points);
    QByteArray json = QJsonDocument(start).toJson(QJsonDocument::Compact);
    // Inside a script element nothing may close it.
    json.replace("</", "<\\/");
    QByteArray html = resource(QStringLiteral("index.html"));
    html.replace("/*START*/null", json);
    return html;
}

void WebFrontEnd::addRoutes() {
    http_.route("GET", "/", [this](const HttpRequest&, HttpResponder responder) {
        responder.write(200, "text/html; charset=utf-8", page(), {{"Cache-Control", "no-store"}});
    });
    http_.route("GET", "/page.js", [](const HttpRequest&, HttpResponder responder) {
        writeFile(responder, "text/javascript; charset=utf-8", resource(QStringLiteral("page.js")));
    });
    http_.route("GET", "/page.css", [](const HttpRequest&, HttpResponder responder) {
        writeFile(responder, "text/css; charset=utf-8", resource(QStringLiteral("page.css")));
    });
    http_.route("GET", "/dygraph.min.js", [](const HttpRequest& request, HttpResponder responder) {
        static const PackedFile script(chartFile(".js"));
        const bool deflate = request.value("accept-encoding").contains("deflate");
        HttpHeaders headers{{"Vary", "Accept-Encoding"}};
        if (deflate && !script.deflated.isEmpty())
            headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        writeFile(responder, "text/javascript; charset=utf-8",
                  deflate ? script.deflated : script.plain, headers);
    });
    http_.route("GET", "/dygraph.min.css", [](const HttpRequest&, HttpResponder responder) {
        static const QByteArray style = chartFile(".css");
        writeFile(responder, "text/css; charset=utf-8", style);
    });
    http_.route("GET", "/events", [this](const HttpRequest& request, HttpResponder responder) {
        openFeed(request, std::move(responder));
    });
    http_.route("POST", "/setting", [this](const HttpRequest& request, HttpResponder responder) {
        answerSetting(request, std::move(responder));
    });
}

void WebFrontEnd::answerSetting(const HttpRequest& request, HttpResponder responder) {
    // Only JSON: a form that another site posts from the user's browser cannot send that
    // without the browser asking first, which this server never allows.
    if (!request.value("content-type").startsWith("application/json"))
        return answer(responder, 415, "invalid", QStringLiteral("Očekávám JSON."));
    if (!gate_ || !gate_->allows(request.value("authorization")))
        return answer(responder, 403, "refused", texts::settingRefused());
    if (!model_ || lossText_)
        return answer(responder, 503, "lost", lossText_.value_or(texts::notConnected()));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const std::optional<int> voltage =
        codeOf(body.value(QStringLiteral("voltage")), protocol::kVoltage);
    const std::optional<int> current =
        codeOf(body.value(QStringLiteral("current")), protocol::kCurrent);
    if (!voltage || !current)
        return answer(responder, 400, "invalid",
                      QStringLiteral("Napětí 0 až 24,0 V po 0,1 V, proudová pojistka 0 až "
                                     "2,00 A po 0,01 A."));
    // The setting takes its turn with the other sources' (the window, SCPI clients, other
    // pages); the answer goes to the page once the supply has echoed it, or not.
    HttpConnection* connection = responder.connection();
    auto waiting = std::make_shared<HttpResponder>(std::move(responder));
    model_->requestSetting(
        connection, {static_cast<std::uint8_t>(*voltage), static_cast<std::uint8_t>(*current)},
        [waiting](SettingResult result) {
            if (!waiting->isOpen()) return;
            switch (result) {
                case SettingResult::Confirmed:
                    return answer(*waiting, 200, "confirmed", QStringLiteral("Nastaveno."));
                case SettingResult::Failed:
                    return answer(*waiting, 502, "failed", texts::communicationError());
                case SettingResult::Lost:
                    break;
            }
            answer(*waiting, 503, "lost", texts::notConnected());
        });
}

}  // namespace zdroj::web
