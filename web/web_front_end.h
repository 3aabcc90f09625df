#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "model/history.h"
#include "model/supply_model.h"
#include "options/program_options.h"
#include "web/http_service.h"
#include "web/machine_routes.h"
#include "web/page_feed.h"
#include "web/setting_gate.h"

namespace zdroj::web {

// The supply in a browser: the page at "/", its chart library, its settings at "/setting" and
// its event stream at "/events", over the HttpService, with the history it plots. Listens before
// the supply is opened (as the SCPI service does); serves the model once it is open.
class WebFrontEnd : public QObject {
    Q_OBJECT

  public:
    // What the page sends with itself of the history: the plot's hour.
    static constexpr qint64 kPageHistoryMs = 3600 * 1000;

    // `token`: what a request from another computer must carry to set (nothing: none may);
    // `version`: the program's, as machines are told it.
    WebFrontEnd(HttpService::Tell tell, std::optional<std::string> token, std::string version,
                QObject* parent = nullptr);
    ~WebFrontEnd() override;

    // Listens for the page and its machines' routes; `scpiSocket`: where the SCPI service
    // listens, when it does, for the identification.
    bool listen(const options::HostPort& address,
                const std::optional<options::HostPort>& scpiSocket);
    // From now on the page and the machines' routes show `model` and its settings go to it; once.
    void serve(SupplyModel& model);
    // Closes the pages (telling them the program ends) and stops listening.
    void close();

    HttpService& http() { return http_; }
    QHostAddress address() const { return http_.address(); }
    quint16 port() const { return http_.port(); }
    const History& history() const { return history_; }
    // Settings refused for a missing or wrong token since the start.
    long long refusedSettings() const;

  private:
    void addRoutes();
    void answerSetting(const HttpRequest& request, HttpResponder responder);
    void openFeed(const HttpRequest& request, HttpResponder responder);
    void record();
    void tellLoss(SupplyLoss loss);
    // What the page shows, as its script reads it.
    QJsonObject state() const;
    QByteArray page() const;

    HttpService http_;
    std::string version_;
    std::optional<MachineRoutes> machines_;
    PageFeed feed_;
    std::optional<std::string> token_;
    std::optional<SettingGate> gate_;
    SupplyModel* model_ = nullptr;
    History history_;
    std::optional<QString> lossText_;
    QJsonObject lastSent_;  // the state the pages were last sent
};

}  // namespace zdroj::web
