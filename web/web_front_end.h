#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "model/history.h"
#include "model/supply_model.h"
#include "scpi/service.h"
#include "web/http_service.h"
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

    // `token`: what a request from another computer must carry to set (nothing: none may).
    WebFrontEnd(HttpService::Tell tell, std::optional<std::string> token,
                QObject* parent = nullptr);
    ~WebFrontEnd() override;

    bool listen(const scpi::ListenAddress& address);
    // From now on the page shows `model` and its settings go to it; once.
    void serve(SupplyModel& model);
    // Closes the pages (telling them the program ends) and stops listening.
    void close();

    HttpService& http() { return http_; }
    const History& history() const { return history_; }
    // For a test's server that starts with a history of its own making.
    History& history() { return history_; }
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
    PageFeed feed_;
    std::optional<std::string> token_;
    std::optional<SettingGate> gate_;
    SupplyModel* model_ = nullptr;
    History history_;
    std::optional<QString> lossText_;
    QJsonObject lastSent_;  // the state the pages were last sent
};

}  // namespace zdroj::web
