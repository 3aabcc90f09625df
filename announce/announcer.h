#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zdroj::announce {

// One DNS-SD service of the program, as it is announced on the network.
struct Service {
    std::string type;      // "_scpi-raw._tcp"
    QHostAddress address;  // where it listens: the interface and protocol announced on
    quint16 port = 0;
    std::vector<std::string> text;  // the TXT record's key=value strings
};

// What the program serves and how it calls itself, for choosing what to announce.
struct Offer {
    std::optional<std::pair<QHostAddress, quint16>> scpi;  // the SCPI socket, when listening
    std::optional<std::pair<QHostAddress, quint16>> http;  // the HTTP service, when listening
    std::string model;
    std::string serial;  // "" when the supply has none
    std::string version;
};

// The services worth announcing: those listening on an address other computers reach. A
// loopback address is reachable from this computer only, so nothing is said of it.
std::vector<Service> servicesToAnnounce(const Offer& offer);
// The instance name the services carry: the model, with the serial when there is one, so that
// two supplies on one network are told apart.
std::string instanceName(const Offer& offer);

class QtAvahiPoll;

// Announces services through the Avahi daemon (over the system bus, with libavahi-client) for as
// long as it lives or until withdraw(); the daemon sends the goodbyes. Without a daemon it tells
// one line and does nothing more: the program works as it would without announcing. Renames
// itself as DNS-SD asks when another instance on the network has its name.
class Announcer : public QObject {
    Q_OBJECT

  public:
    using Tell = std::function<void(const QString& line)>;

    // Announces what `offer` serves beyond loopback; with nothing such, start() does nothing.
    Announcer(const Offer& offer, Tell tell, QObject* parent = nullptr);
    ~Announcer() override;

    // Reaches the daemon and registers the services as soon as it runs.
    void start();
    // Takes the services off the network; for good.
    void withdraw();

  signals:
    // The daemon has the services on the network under `name`.
    void established(const QString& name);

  private:
    struct Avahi;

    void clientChanged(int state);
    void groupChanged(int state);
    void registerServices();
    void rename();
    void fail(int error);

    std::string name_;
    std::vector<Service> services_;
    Tell tell_;
    std::unique_ptr<QtAvahiPoll> poll_;
    std::unique_ptr<Avahi> avahi_;
    bool withdrawn_ = false;
    bool failed_ = false;
};

}  // namespace zdroj::announce
