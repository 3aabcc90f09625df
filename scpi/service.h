#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/supply_model.h"
#include "options/program_options.h"
#include "scpi/instrument.h"
#include "scpi/refusal_report.h"
#include "scpi/unbuffered_server.h"

class QAbstractSocket;

namespace zdroj::scpi {

// The supply's model as a SCPI session sees it.
class ModelInstrument : public Instrument {
  public:
    explicit ModelInstrument(SupplyModel& model);

    std::optional<Codes> programmed() const override;
    std::optional<Codes> reported() const override;
    bool fuseTripped() const override;
    bool supplyLost() const override { return model_.supplyLost(); }
    std::string serialNumber() const override { return model_.serialNumber(); }
    bool listRunning() const override { return model_.sequenceRunning(); }
    std::size_t listStep() const override;
    const ListHistory& listHistory() const override { return history_; }
    ListHistory& listHistory() { return history_; }

  private:
    SupplyModel& model_;
    ListHistory history_;  // the service's: every client reads the same
};

// SCPI over TCP on the supply's model: a server of unbuffered sockets on the event loop (a query
// costs the loop's wait, a read and a write), one small object per
// connection that feeds what its client sends to the client's own session, up to kMaxClients at
// once; a client over that limit reads one -310 line and is closed. A client that leaves frees
// its slot at once, one whose computer vanished within about a minute. A client's setting takes
// its turn at the model with the other sources' while the loop goes on, so queries are answered
// at once and a half line from one client holds up nobody. What one client can make the service
// hold is bounded: the bytes read ahead while its setting or its unread answers hold it up, the
// session's line and the bytes after a line that waits for its setting, and the answers not yet
// taken by the client, past which the service stops reading from it until it takes them. A
// connection that shows an HTTP request or header line (a web page in a browser that posts to
// the port) is closed with nothing of it run, and told as the refused clients are. A client that
// shuts its sending side has all its lines run and answered before its connection is closed;
// one that closes its socket has its lines in line dropped.
class ScpiService : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxClients = 16;
    using Tell = std::function<void(const QString& line)>;

    // `tell` writes one line for the user on standard error. Serves `model` once listening.
    ScpiService(SupplyModel& model, std::string version, Tell tell, QObject* parent = nullptr);
    // Without a model yet, for a front-end whose supply opens after the service listens (the
    // window opens it as it is made): clients wait in the queue until `serve`.
    ScpiService(std::string version, Tell tell, QObject* parent = nullptr);
    ~ScpiService() override;

    // Listens and tells where, with a warning for an address that other computers reach;
    // false, with the reason told, when the address cannot be listened on.
    bool listen(const options::HostPort& address);
    // Serves the clients on `model` from now on, those already waiting first; once.
    void serve(SupplyModel& model);
    quint16 port() const { return server_.serverPort(); }
    // Closes the connections and stops listening.
    void close();

  private:
    class Connection;

    void acceptClients();
    bool full() const;
    // Takes the client into a free slot, has it wait while a client that has closed its end
    // runs its last lines, or refuses it.
    void admit(QAbstractSocket& socket);
    void take(QAbstractSocket& socket);
    // Tells the client it is one too many, and closes it.
    void refuse(QAbstractSocket& socket);
    // Frees the slots of clients that have left, though the loop has not read their end yet.
    void dropLeft();
    bool someLeaving();
    // Holds a client for a slot a leaving client frees, for at most a second; then refuses it.
    void wait(QAbstractSocket& socket);
    // False when the socket is not waiting (any more).
    bool stopWaiting(QAbstractSocket* socket);
    void admitWaiting();
    // Counts the client, and closes it at once.
    void closeAsHttp(Connection& connection);
    void forget(Connection* connection);

    SupplyModel* model_ = nullptr;
    std::optional<ModelInstrument> instrument_;
    std::string version_;
    Tell tell_;
    RefusalReport refusals_;        // clients over the limit
    RefusalReport httpLookalikes_;  // connections that showed an HTTP line
    UnbufferedServer server_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::vector<QAbstractSocket*> waiting_;  // over the limit, for a slot about to be freed
    int watchdogTripsTold_ = 0;
};

}  // namespace zdroj::scpi
