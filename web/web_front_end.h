#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/sequence.h"
#include "model/supply_model.h"
#include "options/program_options.h"
#include "scpi/refusal_report.h"
#include "web/history.h"
#include "web/http_service.h"
#include "web/machine_routes.h"
#include "web/page_feed.h"
#include "web/power_routes.h"
#include "web/setting_answer.h"
#include "web/setting_gate.h"

namespace zdroj::web {

// The supply in a browser: the page at "/", its chart library, its settings at "/setting", its
// lists started from an uploaded CSV at "/sequence" and stopped at "/sequence/stop", its event
// stream at "/events" with the history it plots, what machines read (/metrics,
// /lxi/identification) and labgrid's power port (/power/0), over the HttpService. Listens before
// the supply is opened (as the SCPI service does); serves the model once it is open.
class WebFrontEnd : public QObject {
    Q_OBJECT

  public:
    using Tell = std::function<void(const QString& line)>;

    // What a page gets of the history when it opens: the plot's hour, thinned to at most
    // kMostFirstPoints (about the plot's width), in events of kPointsPerEvent.
    static constexpr qint64 kPageHistoryMs = 3600 * 1000;
    static constexpr std::size_t kMostFirstPoints = 2000;
    static constexpr std::size_t kPointsPerEvent = 500;
    // Settings of one connection that may wait for the supply at once; more are refused (429).
    static constexpr int kMostWaitingSettings = 4;
    // The first answered poll this long after the last beat is told to the pages (with 100 ms
    // polls every third, 300 ms apart), so that a page that hears nothing for a second knows
    // its state is stale.
    static constexpr qint64 kBeatMs = 250;
    // The starts of a list's steps a page gets when it opens, for the plot's marks: those of the
    // plot's hour, at most this many (steps of 0.25 s make 14,400 an hour, more than it shows).
    static constexpr std::size_t kMostStepMarks = 4000;

    // What the pages hear when the supply is lost: the loss, and their streams end (the program
    // ends with it); or that it is waited for, with the streams open until it is back.
    enum class AfterLoss { EndPages, WaitForReturn };

    // `token`: what a request must carry to set when the service listens on an address other
    // computers reach (nothing: none may set there). `version`: the program's, for machines.
    // `powerOn`: what the power port's "on" sets (nothing: the last setting above 0 V).
    WebFrontEnd(Tell tell, std::optional<std::string> token, std::string version,
                std::optional<Codes> powerOn = std::nullopt, QObject* parent = nullptr);
    ~WebFrontEnd() override;

    // Listens on `address`, false (with the reason told) when it cannot. `scpiSocket`: where the
    // SCPI service listens, when it does, for the identification document.
    bool listen(const options::HostPort& address,
                const std::optional<options::HostPort>& scpiSocket);
    // From now on the page shows `model` and its settings go to it; once.
    void serve(SupplyModel& model, AfterLoss afterLoss = AfterLoss::EndPages);
    // Ends the pages' streams (telling them the program ends) and stops listening.
    void close();

    QHostAddress address() const { return http_.address(); }
    quint16 port() const { return http_.port(); }
    const History& history() const { return history_; }
    // For a test's server that starts with a history of its own making.
    History& history() { return history_; }
    // Pages following the state over the event stream now.
    int pageCount() const { return feed_.size(); }
    // Settings refused for a missing or wrong token since the start.
    long long refusedSettings() const;
    // The Unix time in ms of the last answered poll; nothing before the first.
    std::optional<qint64> lastPollMs() const { return lastPollMs_; }
    // Tells every page when the supply last answered a poll (a small event without an id).
    void sendBeat();

  private:
    void addRoutes();
    void openStream(const HttpRequest& request, HttpResponder responder);
    void answerSetting(const HttpRequest& request, HttpResponder responder);
    void takeSetting(const HttpRequest& request, HttpResponder responder);
    // Queues `codes` with the request's connection as their source (its settings end with it);
    // `how` answers once the supply has echoed them, or not.
    void requestSetting(HttpResponder responder, Codes codes, SettingAnswer how);
    // Whether the request may set: with the token where one is needed (in the Authorization
    // header, or in the path). When not, the refusal is answered by `how` (later, for a wrong
    // token) and `responder` is spent.
    bool admitted(const HttpRequest& request, HttpResponder& responder, const SettingAnswer& how);
    void startSequence(const HttpRequest& request, HttpResponder responder);
    void stopSequence(const HttpRequest& request, HttpResponder responder);
    void noteStepStarted(qint64 plannedMs, qint64 lateMicros);
    void noteSequenceEnded(SequenceOutcome outcome);
    // The running list (or null) and how the last one ended, into the page's state.
    void insertSequence(QJsonObject& shown) const;
    // Who holds the lock and the watchdog's state, into the page's state.
    void insertAccess(QJsonObject& shown) const;
    // Why the model refused a setting of `source`, as the page shows it.
    QString refusalText(const void* source) const;
    void record();
    void notePoll();
    void tellLoss(SupplyLoss loss);
    void tellReturn();
    QByteArray lostEvent() const;
    // What the page shows, as its script reads it, without points.
    QJsonObject state() const;
    // The state a page opens with: with the marks of the steps it missed.
    QJsonObject openingState() const;
    QByteArray page() const;
    // The id of the next event: the time of the newest point.
    qint64 newestId() const;

    PageFeed feed_;
    std::string version_;
    std::optional<std::string> token_;
    std::optional<SettingGate> gate_;
    std::optional<MachineRoutes> machines_;
    std::optional<PowerRoutes> power_;
    scpi::RefusalReport refusals_;
    QElapsedTimer clock_;                      // for the gate's delays
    QHash<const void*, int> waitingSettings_;  // by connection, while any wait
    SupplyModel* model_ = nullptr;
    AfterLoss afterLoss_ = AfterLoss::EndPages;
    bool closed_ = false;
    History history_;
    std::optional<QString> lossText_;  // while the supply is lost
    QJsonObject lastSent_;             // the state the pages were last sent
    std::optional<qint64> lastPollMs_;
    std::deque<qint64> stepMarks_;            // the steps' actual starts, epoch ms, oldest first
    std::optional<QString> sequenceEndText_;  // how the last list ended, until another starts
    QElapsedTimer sinceBeat_;                 // invalid until the first beat
    // While a lost supply is waited for there are no polls to carry the beats: the pages hear
    // that the program is there all the same.
    QTimer lossBeats_;
    // Last, so that it goes first: its connections end while what they are bound to is here.
    HttpService http_;
};

}  // namespace zdroj::web
