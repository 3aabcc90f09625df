#include "web/web_front_end.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "link/protocol.h"
#include "model/profile_file.h"
#include "model/texts.h"
#include "model/typed_code.h"
#include "web/http_connection.h"
#include "web/model_reading.h"
#include "web/page_texts.h"

namespace zdroj::web {

namespace {

QJsonValue codesJson(const std::optional<Codes>& codes) {
    if (!codes) return QJsonValue::Null;
    return QJsonArray{codes->voltageCode, codes->currentCode};
}

QJsonValue codeJson(std::int16_t code) { return code < 0 ? QJsonValue() : QJsonValue(code); }

QJsonArray pointJson(const HistoryPoint& point) {
    return {double(point.timeMs), codeJson(point.reportedVoltageCode),
            codeJson(point.programmedVoltageCode), codeJson(point.programmedCurrentCode),
            point.fuseTripped};
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What a user may set, as the page's fields and its checks take it.
QJsonObject limitJson(const protocol::Scale& scale) {
    const double step = std::pow(10.0, -scale.decimals);
    return {{QStringLiteral("max"), scale.maximumCode * step},
            {QStringLiteral("step"), step},
            {QStringLiteral("decimals"), scale.decimals}};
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

// qCompress's zlib stream without its four bytes of length: HTTP's "deflate".
QByteArray deflated(const QByteArray& content, int level) {
    return content.isEmpty() ? QByteArray() : qCompress(content, level).mid(4);
}

bool takesDeflate(const HttpRequest& request) {
    return request.value("accept-encoding").contains("deflate");
}

// A file and its deflated form, made once: the chart library is most of the page's weight, and
// every browser takes "deflate".
struct PackedFile {
    explicit PackedFile(const QByteArray& content) : plain(content), packed(deflated(content, 9)) {}
    QByteArray plain;
    QByteArray packed;
};

void writeFile(HttpResponder& responder, const QByteArray& mimeType, const QByteArray& body,
               HttpHeaders headers) {
    if (body.isEmpty()) return responder.write(404, "text/plain; charset=utf-8", "");
    responder.write(200, mimeType, body, headers);
}

void writePacked(const HttpRequest& request, HttpResponder& responder, const QByteArray& mimeType,
                 const QByteArray& plain, const QByteArray& packed, const QByteArray& caching) {
    HttpHeaders headers{{"Cache-Control", caching}, {"Vary", "Accept-Encoding"}};
    const bool deflate = takesDeflate(request) && !packed.isEmpty();
    if (deflate) headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
    writeFile(responder, mimeType, deflate ? packed : plain, headers);
}

// A setting's answer to the page: its word for the script, the sentence it shows.
void answer(HttpResponder& responder, int status, const char* result, const QString& message) {
    const QJsonObject body{{QStringLiteral("result"), QString::fromLatin1(result)},
                           {QStringLiteral("message"), message}};
    responder.write(status, "application/json", compact(body), {{"Cache-Control", "no-store"}});
}

// Whether the request came from another site's page in the user's browser: it names an Origin
// that is not this service as the request reached it (its Host). A request with no Origin
// comes from no page (a tool, or a browser that sends none for its own page's requests).
bool fromForeignOrigin(const HttpRequest& request) {
    const QByteArray origin = request.value("origin");
    if (origin.isEmpty()) return false;
    const QUrl url(QString::fromLatin1(origin));
    const QUrl own(QStringLiteral("http://") + QString::fromLatin1(request.value("host")));
    return !url.isValid() || url.scheme() != QLatin1String("http") || !url.path().isEmpty() ||
           url.host().compare(own.host(), Qt::CaseInsensitive) != 0 || url.host().isEmpty() ||
           url.port(80) != own.port(80);
}

void refuseForeign(HttpResponder& responder) {
    answer(responder, 403, "refused", page_texts::foreignOrigin());
}

// The rounds the page asks for: a whole number, or "nekonečno" (or "inf") for no end; empty is 1.
std::optional<std::optional<long long>> roundsOf(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return std::optional<long long>(1);
    if (text.compare(QStringLiteral("nekonečno"), Qt::CaseInsensitive) == 0 ||
        text.compare(QStringLiteral("inf"), Qt::CaseInsensitive) == 0)
        return std::optional<long long>();
    bool number = false;
    const long long rounds = text.toLongLong(&number);
    if (!number || rounds < 1 || rounds > kMostSequenceRounds) return std::nullopt;
    return std::optional<long long>(rounds);
}

// A step as the page shows it: volts, amperes and seconds.
QJsonObject stepJson(const SequenceStep& step) {
    return {{QStringLiteral("voltage"), step.codes.voltageCode / 10.0},
            {QStringLiteral("current"), step.codes.currentCode / 100.0},
            {QStringLiteral("dwell"), double(step.dwell.count()) / 1000.0}};
}

}  // namespace

WebFrontEnd::WebFrontEnd(Tell tell, std::optional<std::string> token, std::string version,
                         std::optional<Codes> powerOn, QObject* parent)
    : QObject(parent),
      version_(std::move(version)),
      token_(std::move(token)),
      refusals_(tell, {[](const QString& peer) { return page_texts::settingRefusedFrom(peer); },
                       [](int count, const QString& peer) {
                           return page_texts::settingsRefusedFrom(count, peer);
                       }}),
      http_(std::move(tell), token_.has_value()) {
    clock_.start();
    lossBeats_.setInterval(int(kBeatMs));
    connect(&lossBeats_, &QTimer::timeout, this, [this] {
        if (feed_.size() > 0) sendBeat();
    });
    addRoutes();
    power_.emplace(
        http_, powerOn,
        PowerRoutes::PageSettings{
            [this](const HttpRequest& request, HttpResponder& responder, const SettingAnswer& how) {
                if (fromForeignOrigin(request)) {
                    how(responder, 403, "refused", page_texts::foreignOrigin());
                    return false;
                }
                return admitted(request, responder, how);
            },
            [this](HttpResponder responder, Codes codes, SettingAnswer how) {
                requestSetting(std::move(responder), codes, std::move(how));
            }});
}

WebFrontEnd::~WebFrontEnd() { close(); }

bool WebFrontEnd::listen(const options::HostPort& address,
                         const std::optional<options::HostPort>& scpiSocket) {
    if (!http_.listen(address)) return false;
    gate_.emplace(http_.reachableFromOutside(), token_);
    // The page's service tells machines, too: Prometheus and instrument tools.
    machines_.emplace(http_, version_, scpiSocket);
    return true;
}

long long WebFrontEnd::refusedSettings() const { return gate_ ? gate_->refused() : 0; }

void WebFrontEnd::serve(SupplyModel& model, AfterLoss afterLoss) {
    if (model_) return;
    model_ = &model;
    afterLoss_ = afterLoss;
    connect(&model, &SupplyModel::fuseChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::readoutsChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::programmedChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::reportedChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::lost, this, &WebFrontEnd::tellLoss);
    connect(&model, &SupplyModel::returned, this, &WebFrontEnd::tellReturn);
    connect(&model, &SupplyModel::polled, this, &WebFrontEnd::notePoll);
    connect(&model, &SupplyModel::accessChanged, this, &WebFrontEnd::record);
    connect(&model, &SupplyModel::sequenceStepStarted, this,
            [this](std::size_t, long long, qint64 plannedMs, qint64 lateMicros) {
                noteStepStarted(plannedMs, lateMicros);
            });
    connect(&model, &SupplyModel::sequenceEnded, this, &WebFrontEnd::noteSequenceEnded);
    if (machines_) machines_->serve([this] { return readingOf(*model_, *this, version_); });
    power_->serve(model);
    record();
}

void WebFrontEnd::close() {
    // Pages ended by a loss are gone already; those that waited for the supply hear the end.
    feed_.closeAll(eventBytes(compact({{QStringLiteral("type"), QStringLiteral("end")}})));
    lossBeats_.stop();
    http_.close();
    refusals_.flush();
    // The model may go after this: nothing more is told to it or taken from it.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    power_->close();
    closed_ = true;
}

qint64 WebFrontEnd::newestId() const { return history_.size() ? history_.last().timeMs : 0; }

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
    // The page counts a list's time left down from the program's clock, not its own.
    message.insert(QStringLiteral("now"), double(point.timeMs));
    feed_.send(eventBytes(compact(message), newestId()));
}

// Beats ride on the polls themselves: no timer of their own wakes the loop.
void WebFrontEnd::notePoll() {
    lastPollMs_ = QDateTime::currentMSecsSinceEpoch();
    if (feed_.size() == 0) return;
    if (sinceBeat_.isValid() && sinceBeat_.elapsed() < kBeatMs) return;
    sendBeat();
}

void WebFrontEnd::sendBeat() {
    sinceBeat_.start();
    QJsonObject beat{{QStringLiteral("type"), QStringLiteral("beat")}};
    if (lastPollMs_) beat.insert(QStringLiteral("lastPoll"), double(*lastPollMs_));
    feed_.send(eventBytes(compact(beat)));
}

void WebFrontEnd::tellLoss(SupplyLoss loss) {
    if (afterLoss_ == AfterLoss::WaitForReturn) {
        lossText_ = page_texts::waitingForSupply();
        record();
        lossBeats_.start();
        return;
    }
    lossText_ = page_texts::lossText(loss);
    feed_.closeAll(lostEvent());
}

void WebFrontEnd::tellReturn() {
    if (afterLoss_ != AfterLoss::WaitForReturn) return;
    lossBeats_.stop();
    lossText_.reset();
    // The model forgot the values with the loss: the pages show them unknown until it reports.
    record();
}

QByteArray WebFrontEnd::lostEvent() const {
    return eventBytes(compact({{QStringLiteral("type"), QStringLiteral("lost")},
                               {QStringLiteral("message"), lossText_.value_or(QString())}}),
                      newestId());
}

QJsonObject WebFrontEnd::state() const {
    QJsonObject shown{{QStringLiteral("type"), QStringLiteral("state")},
                      {QStringLiteral("needsToken"), gate_ && gate_->needsToken()},
                      {QStringLiteral("now"), double(QDateTime::currentMSecsSinceEpoch())},
                      {QStringLiteral("limits"),
                       QJsonObject{{QStringLiteral("voltage"), limitJson(protocol::kVoltage)},
                                   {QStringLiteral("current"), limitJson(protocol::kCurrent)}}}};
    // While the supply is gone nothing it last told is current: the pages show no values.
    if (model_ && !lossText_) {
        shown.insert(QStringLiteral("fuseTripped"), model_->fuseTripped());
        shown.insert(QStringLiteral("readouts"), codesJson(model_->readouts()));
        shown.insert(QStringLiteral("reported"), codesJson(model_->reported()));
        shown.insert(QStringLiteral("programmed"), codesJson(model_->programmed()));
        shown.insert(QStringLiteral("serial"), QString::fromStdString(model_->serialNumber()));
        insertAccess(shown);
        insertSequence(shown);
    }
    shown.insert(QStringLiteral("lost"), lossText_ ? QJsonValue(*lossText_) : QJsonValue());
    return shown;
}

void WebFrontEnd::insertAccess(QJsonObject& shown) const {
    const std::optional<QString> owner = model_->lockOwner();
    shown.insert(QStringLiteral("lockOwner"), owner ? QJsonValue(*owner) : QJsonValue());
    const auto delay = std::chrono::duration_cast<std::chrono::seconds>(model_->watchdogDelay());
    shown.insert(QStringLiteral("watchdog"),
                 QJsonObject{{QStringLiteral("armed"), model_->watchdogArmed()},
                             {QStringLiteral("delaySeconds"), double(delay.count())},
                             {QStringLiteral("tripped"), model_->watchdogTripped()}});
}

void WebFrontEnd::insertSequence(QJsonObject& shown) const {
    const std::optional<SequenceProgress> progress = model_->sequenceProgress();
    const SequenceList* list = model_->sequenceList();
    if (sequenceEndText_) shown.insert(QStringLiteral("sequenceEnd"), *sequenceEndText_);
    // An end told is the end, whether or not the model still says so while it tells it.
    if (!progress || !list || list->steps.empty() || sequenceEndText_) {
        shown.insert(QStringLiteral("sequence"), QJsonValue::Null);
        return;
    }
    // The next step: the following one, or the first of the next round; none after the last.
    QJsonValue next;
    if (progress->step + 1 < list->steps.size())
        next = stepJson(list->steps[progress->step + 1]);
    else if (!progress->rounds || progress->round + 1 < *progress->rounds)
        next = stepJson(list->steps.front());
    QJsonObject sequence{{QStringLiteral("step"), double(progress->step)},
                         {QStringLiteral("steps"), double(progress->steps)},
                         {QStringLiteral("round"), double(progress->round)},
                         {QStringLiteral("rounds"),
                          progress->rounds ? QJsonValue(double(*progress->rounds)) : QJsonValue()},
                         {QStringLiteral("startedMs"), double(progress->startedMs)},
                         {QStringLiteral("nextStepMs"), double(progress->nextStepMs)},
                         {QStringLiteral("endsMs"), double(progress->endsMs)},
                         {QStringLiteral("starter"), progress->starter},
                         {QStringLiteral("next"), next}};
    if (!stepMarks_.empty()) sequence.insert(QStringLiteral("stepMs"), double(stepMarks_.back()));
    shown.insert(QStringLiteral("sequence"), sequence);
}

void WebFrontEnd::noteStepStarted(qint64 plannedMs, qint64 lateMicros) {
    sequenceEndText_.reset();
    stepMarks_.push_back(plannedMs + lateMicros / 1000);
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - kPageHistoryMs;
    while (!stepMarks_.empty() &&
           (stepMarks_.front() < hourAgo || stepMarks_.size() > kMostStepMarks))
        stepMarks_.pop_front();
    record();
}

void WebFrontEnd::noteSequenceEnded(SequenceOutcome outcome) {
    sequenceEndText_ = page_texts::sequenceEnded(outcome);
    record();
}

QJsonObject WebFrontEnd::openingState() const {
    QJsonObject opening = state();
    QJsonArray marks;
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - kPageHistoryMs;
    for (const qint64 mark : stepMarks_)
        if (mark >= hourAgo) marks.append(double(mark));
    opening.insert(QStringLiteral("stepMarks"), marks);
    opening.insert(QStringLiteral("points"), QJsonArray());
    return opening;
}

QByteArray WebFrontEnd::page() const {
    // The state alone: the points come over the event stream, in chunks.
    QJsonObject start = openingState();
    start.insert(QStringLiteral("points"), QJsonArray());
    QByteArray json = compact(start);
    // Inside a script element nothing may close it.
    json.replace("</", "<\\/");
    QByteArray html = resource(QStringLiteral("index.html"));
    html.replace("/*START*/null", json);
    return html;
}

void WebFrontEnd::addRoutes() {
    http_.route("GET", "/", [this](const HttpRequest& request, HttpResponder responder) {
        const QByteArray html = page();
        writePacked(request, responder, "text/html; charset=utf-8", html, deflated(html, 6),
                    "no-store");
    });
    http_.route("GET", "/page.js", [](const HttpRequest& request, HttpResponder responder) {
        static const PackedFile script(resource(QStringLiteral("page.js")));
        // The files come with the program: a browser may keep them while it runs.
        writePacked(request, responder, "text/javascript; charset=utf-8", script.plain,
                    script.packed, "max-age=3600");
    });
    http_.route("GET", "/page.css", [](const HttpRequest&, HttpResponder responder) {
        static const QByteArray style = resource(QStringLiteral("page.css"));
        writeFile(responder, "text/css; charset=utf-8", style, {{"Cache-Control", "max-age=3600"}});
    });
    http_.route("GET", "/dygraph.min.js", [](const HttpRequest& request, HttpResponder responder) {
        static const PackedFile script(chartFile(".js"));
        writePacked(request, responder, "text/javascript; charset=utf-8", script.plain,
                    script.packed, "max-age=3600");
    });
    http_.route("GET", "/dygraph.min.css", [](const HttpRequest&, HttpResponder responder) {
        static const QByteArray style = chartFile(".css");
        writeFile(responder, "text/css; charset=utf-8", style, {{"Cache-Control", "max-age=3600"}});
    });
    http_.route("GET", "/events", [this](const HttpRequest& request, HttpResponder responder) {
        openStream(request, std::move(responder));
    });
    http_.route("POST", "/setting", [this](const HttpRequest& request, HttpResponder responder) {
        answerSetting(request, std::move(responder));
    });
    http_.route("POST", "/sequence", [this](const HttpRequest& request, HttpResponder responder) {
        startSequence(request, std::move(responder));
    });
    http_.route("POST", "/sequence/stop",
                [this](const HttpRequest& request, HttpResponder responder) {
                    stopSequence(request, std::move(responder));
                });
}

void WebFrontEnd::openStream(const HttpRequest& request, HttpResponder responder) {
    if (fromForeignOrigin(request)) return refuseForeign(responder);
    if (request.isHead()) {
        return responder.write(200, "text/event-stream; charset=utf-8", {},
                               {{"Cache-Control", "no-store"}});
    }
    if (lossText_ && afterLoss_ == AfterLoss::EndPages) {
        // The stream ended with the loss; a page that comes back hears of it once more, and the
        // answer ends (it does not come back for more: the loss is its last event).
        return responder.write(200, "text/event-stream; charset=utf-8",
                               "retry: 1000\n\n" + lostEvent(), {{"Cache-Control", "no-store"}});
    }
    // A browser that comes back names the last event it had; a page may name its last point.
    QByteArray last = request.value("last-event-id");
    if (last.isEmpty()) last = request.query.queryItemValue(QStringLiteral("since")).toLatin1();
    const qint64 since = last.toLongLong();
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - kPageHistoryMs;
    auto points = std::make_shared<std::vector<HistoryPoint>>(
        thinned(history_.since(std::max(hourAgo, since + 1)), kMostFirstPoints));
    const QJsonObject now = openingState();
    const QByteArray stateEvent = eventBytes(compact(now), std::max(since, newestId()));
    // The history in events of kPointsPerEvent (one at least, so that the page knows it is
    // whole), then the state as of now; live events follow.
    struct Progress {
        std::size_t next = 0;
        bool historyDone = false;
        bool stateDone = false;
    };
    auto progress = std::make_shared<Progress>();
    PageFeed::FirstEvents first = [points, progress, stateEvent, since]() -> QByteArray {
        if (!progress->historyDone) {
            const std::size_t end = std::min(points->size(), progress->next + kPointsPerEvent);
            QJsonArray chunk;
            for (std::size_t i = progress->next; i < end; ++i)
                chunk.append(pointJson((*points)[i]));
            progress->next = end;
            progress->historyDone = end == points->size();
            return eventBytes(compact({{QStringLiteral("type"), QStringLiteral("history")},
                                       {QStringLiteral("points"), chunk},
                                       {QStringLiteral("done"), progress->historyDone}}),
                              end > 0 ? (*points)[end - 1].timeMs : since);
        }
        if (progress->stateDone) return {};
        progress->stateDone = true;
        return stateEvent;
    };
    feed_.add(std::move(responder), "retry: 1000\n\n", std::move(first));
}

void WebFrontEnd::answerSetting(const HttpRequest& request, HttpResponder responder) {
    if (fromForeignOrigin(request)) return refuseForeign(responder);
    // Only JSON: a form that another site posts from the user's browser cannot send that
    // without the browser asking first, which this server never allows.
    if (!request.value("content-type").startsWith("application/json"))
        return answer(responder, 415, "invalid", page_texts::expectingJson());
    if (admitted(request, responder, answer)) takeSetting(request, std::move(responder));
}

bool WebFrontEnd::admitted(const HttpRequest& request, HttpResponder& responder,
                           const SettingAnswer& how) {
    // The path's token for a client that sends no header; compared alike.
    const std::optional<QByteArray> token =
        request.pathToken ? request.pathToken : bearerToken(request.value("authorization"));
    const SettingGate::Verdict verdict =
        gate_ ? gate_->checkToken(token, request.peer, clock_.elapsed()) : SettingGate::Verdict{};
    if (verdict.allowed) return true;
    refusals_.refused(request.peer.toString());
    // Answered later, so that guesses come slowly; the loop goes on meanwhile.
    auto waiting = std::make_shared<HttpResponder>(std::move(responder));
    QTimer::singleShot(verdict.delayMs, this, [waiting, how] {
        how(*waiting, 403, "refused", page_texts::settingRefused());
    });
    return false;
}

void WebFrontEnd::startSequence(const HttpRequest& request, HttpResponder responder) {
    if (fromForeignOrigin(request)) return refuseForeign(responder);
    // As for /setting: a type no other site's form can send without the browser asking first.
    if (!request.value("content-type").startsWith("text/csv"))
        return answer(responder, 415, "invalid", page_texts::expectingCsv());
    if (!admitted(request, responder, answer)) return;
    if (!model_ || lossText_)
        return answer(responder, 503, "lost", lossText_.value_or(texts::notConnected()));
    const QString typedRounds =
        request.query.queryItemValue(QStringLiteral("count"), QUrl::FullyDecoded);
    const auto rounds = roundsOf(typedRounds);
    if (!rounds) return answer(responder, 400, "invalid", page_texts::badRoundCount(typedRounds));
    const ProfileOrRefusal read = readProfile(request.body);
    if (!read.ok()) return answer(responder, 400, "invalid", read.refusal);
    SequenceList list;
    list.steps = read.steps;
    list.count = *rounds;
    if (const SequenceProblem problem = checkSequence(list); problem != SequenceProblem::None)
        return answer(responder, 400, "invalid", page_texts::sequenceProblem(problem));
    HttpConnection* connection = responder.connection();
    if (!connection) return;
    const std::size_t steps = list.steps.size();
    // The connection is the list's source; the list outlives it (the model keeps it running).
    const Refusal refusal = model_->startSequence(
        connection, std::move(list), page_texts::sequenceStarter(request.peer.toString()));
    if (refusal == Refusal::None)
        return answer(responder, 200, "started", page_texts::sequenceStarted(steps, *rounds));
    if (model_->supplyLost()) return answer(responder, 503, "lost", texts::notConnected());
    answer(responder, 409, "refused", refusalText(connection));
}

void WebFrontEnd::stopSequence(const HttpRequest& request, HttpResponder responder) {
    if (fromForeignOrigin(request)) return refuseForeign(responder);
    if (!request.value("content-type").startsWith("application/json"))
        return answer(responder, 415, "invalid", page_texts::expectingJson());
    if (!admitted(request, responder, answer)) return;
    if (!model_ || lossText_)
        return answer(responder, 503, "lost", lossText_.value_or(texts::notConnected()));
    if (!model_->sequenceRunning()) return answer(responder, 409, "none", page_texts::noSequence());
    HttpConnection* connection = responder.connection();
    if (!connection) return;
    if (model_->abortSequence(connection))
        return answer(responder, 200, "stopped", page_texts::sequenceStopped());
    answer(responder, 409, "refused", refusalText(connection));
}

void WebFrontEnd::takeSetting(const HttpRequest& request, HttpResponder responder) {
    if (!model_ || lossText_)
        return answer(responder, 503, "lost", lossText_.value_or(texts::notConnected()));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Both read before anything is sent; the first refusal is the answer, as on the command line.
    const TypedCode voltage = readTypedCode(body.value(QStringLiteral("voltage")), kTypedVoltage);
    if (!voltage.ok()) return answer(responder, 400, "invalid", voltage.refusal);
    const TypedCode current = readTypedCode(body.value(QStringLiteral("current")), kTypedCurrent);
    if (!current.ok()) return answer(responder, 400, "invalid", current.refusal);
    const Codes codes{static_cast<std::uint8_t>(voltage.code),
                      static_cast<std::uint8_t>(current.code)};
    requestSetting(std::move(responder), codes, answer);
}

void WebFrontEnd::requestSetting(HttpResponder responder, Codes codes, SettingAnswer how) {
    if (!model_ || lossText_)
        return how(responder, 503, "lost", lossText_.value_or(texts::notConnected()));
    HttpConnection* connection = responder.connection();
    if (!connection) return;
    // The connection is the setting's source: its settings end with it.
    const auto known = waitingSettings_.find(connection);
    if (known == waitingSettings_.end()) {
        connect(connection, &QObject::destroyed, this, [this, connection] {
            waitingSettings_.remove(connection);
            if (model_ && !closed_) model_->dropSettings(connection);
        });
    } else if (*known >= kMostWaitingSettings) {
        return how(responder, 429, "busy", page_texts::tooManySettings());
    }
    ++waitingSettings_[connection];
    // The setting takes its turn with the other sources' (the window, SCPI clients, other
    // pages); the answer goes to the page once the supply has echoed it, or not.
    auto waiting = std::make_shared<HttpResponder>(std::move(responder));
    QPointer<WebFrontEnd> self(this);
    model_->requestSetting(
        connection, codes, [self, connection, waiting, codes, how](SettingResult result) {
            if (!self) return;
            const auto count = self->waitingSettings_.find(connection);
            if (count != self->waitingSettings_.end() && *count > 0) --*count;
            switch (result) {
                case SettingResult::Confirmed:
                    return how(*waiting, 200, "confirmed", texts::settingMade(codes));
                case SettingResult::Failed:
                    return how(*waiting, 502, "failed", texts::communicationError());
                case SettingResult::Refused:
                    return how(*waiting, 409, "refused", self->refusalText(connection));
                case SettingResult::Lost:
                    break;
            }
            how(*waiting, 503, "lost", texts::notConnected());
        });
}

QString WebFrontEnd::refusalText(const void* source) const {
    return model_ ? texts::settingRefusal(*model_, source) : texts::settingAfterWatchdog();
}

}  // namespace zdroj::web
