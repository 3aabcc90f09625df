/*
 * Tells over HTTP whether the supply is on and queues the settings that switch it. The constructor
 * registers the handlers before there is a model, so they look at model_ on every request and have
 * no state to tell before serve or after close. A signal of the model keeps lastOn_ up to date for
 * a later PUT of 1. The handlers hold a plain this, so the object has to live as long as requests
 * can come.
 */
#include "web/power_routes.h"

#include "model/supply_model.h"
#include "model/texts.h"
#include "web/http_service.h"
#include "web/page_texts.h"

namespace zdroj::web {

namespace {

const HttpHeaders kUncached{{"Cache-Control", "no-store"}};

// The sentence for people who try the port by hand; labgrid reads no more than the status.
void answerPlain(HttpResponder& responder, int status, const char*, const QString& message) {
    // The word for machines is taken but left out, so that the function fits SettingAnswer.
    responder.write(status, "text/plain; charset=utf-8", message.toUtf8() + '\n', kUncached);
}

}  // namespace

PowerRoutes::PowerRoutes(HttpService& http, std::optional<Codes> powerOn, PageSettings settings,
                         QObject* parent)
    : QObject(parent), powerOn_(powerOn), settings_(std::move(settings)) {
    http.route("GET", "/power/0", [this](const HttpRequest&, HttpResponder responder) {
        answerState(std::move(responder));
    });
    http.route("PUT", "/power/0", [this](const HttpRequest& request, HttpResponder responder) {
        answerSwitch(request, std::move(responder));
    });
}

void PowerRoutes::serve(SupplyModel& model) {
    model_ = &model;
    connect(&model, &SupplyModel::settingDone, this, [this](Codes codes, SettingResult result) {
        // A confirmed 0 V is passed over, so that switching off does not lose the setting to go
        // back to: after voltage codes 120 and 0, lastOn_ still holds 120.
        if (result == SettingResult::Confirmed && codes.voltageCode > 0) lastOn_ = codes;
    });
}

void PowerRoutes::close() {
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = nullptr;
}

void PowerRoutes::answerState(HttpResponder responder) const {
    if (!model_ || model_->supplyLost())
        return answerPlain(responder, 503, "lost", texts::notConnected());
    const std::optional<Codes> programmed = model_->programmed();
    if (!programmed) return answerPlain(responder, 503, "unknown", page_texts::powerUnknown());
    // labgrid compares the body with "1" as it is: no line end.
    responder.write(200, "text/plain; charset=utf-8", programmed->voltageCode > 0 ? "1" : "0",
                    kUncached);
}

void PowerRoutes::answerSwitch(const HttpRequest& request, HttpResponder responder) {
    if (!settings_.admitted(request, responder, answerPlain)) return;
    const QByteArray body = request.body.trimmed();
    if (body != "1" && body != "0")
        return answerPlain(responder, 400, "invalid", page_texts::powerBodyInvalid());
    if (!model_ || model_->supplyLost())
        return answerPlain(responder, 503, "lost", texts::notConnected());
    const std::optional<Codes> on = powerOn_ ? powerOn_ : lastOn_;
    if (body == "1" && !on)
        return answerPlain(responder, 409, "unknown", page_texts::powerOnUnknown());
    // For 0 the on setting may be empty and is not read; for 1 the check above has made sure of
    // it.
    settings_.request(std::move(responder), body == "1" ? *on : Codes{0, 0}, answerPlain);
}

}  // namespace zdroj::web
