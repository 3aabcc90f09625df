#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "link/protocol.h"
#include "web/http_request.h"
#include "web/setting_answer.h"

namespace zdroj {
class SupplyModel;
}

namespace zdroj::web {

class HttpService;

// labgrid's `rest` power port on the page's service: a GET of /power/0 answers "1" while the
// supply's programmed voltage (the last confirmed setting; before any, the values the supply
// first reported) is above 0 V and "0" otherwise; a PUT of "1" sets the on setting (--power-on,
// else the last confirmed setting above 0 V, from any source), of "0" 0 V / 0 A, answered once
// the supply has echoed it, or not. The PUT goes the way of the page's settings: its token rule
// (the token also in the path, /token/TOKEN/power/0, for labgrid sends no header), the model's
// turns, the lock, the watchdog and a running list. Only index 0 exists.
class PowerRoutes : public QObject {
    Q_OBJECT

  public:
    // What the page does for every setting of its own, which the power port's go through alike.
    struct PageSettings {
        // Whether the request may set; when not, the refusal is answered by `how` (later, for a
        // wrong token) and `responder` is spent.
        std::function<bool(const HttpRequest&, HttpResponder&, const SettingAnswer& how)> admitted;
        // Queues `codes` with the request's connection as their source; answered by `how`.
        std::function<void(HttpResponder, Codes, SettingAnswer how)> request;
    };

    PowerRoutes(HttpService& http, std::optional<Codes> powerOn, PageSettings settings,
                QObject* parent = nullptr);

    // From now on the routes tell of `model`.
    void serve(SupplyModel& model);
    // The routes stay in the service, which may outlive the model: they tell nothing more.
    void close();

  private:
    void answerState(HttpResponder responder) const;
    void answerSwitch(const HttpRequest& request, HttpResponder responder);

    std::optional<Codes> powerOn_;
    std::optional<Codes> lastOn_;  // the last confirmed setting above 0 V
    PageSettings settings_;
    SupplyModel* model_ = nullptr;
};

}  // namespace zdroj::web
