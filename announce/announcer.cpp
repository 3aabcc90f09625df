#include "announce/announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <QNetworkInterface>

#include "announce/qt_avahi_poll.h"
#include "announce/texts.h"

namespace zdroj::announce {

namespace {

bool reachableFromOutside(const std::optional<std::pair<QHostAddress, quint16>>& listening) {
    return listening && !listening->first.isLoopback();
}

std::vector<std::string> identityText(const Offer& offer) {
    return {"model=" + offer.model, "serial=" + offer.serial, "version=" + offer.version};
}

// The interface that holds `address`, so that a service bound to one address is announced only
// where it can be reached; every interface for an address that listens on all of them.
AvahiIfIndex interfaceOf(const QHostAddress& address) {
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
        address == QHostAddress::Any)
        return AVAHI_IF_UNSPEC;
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : candidate.addressEntries())
            if (entry.ip().isEqual(address, QHostAddress::TolerantConversion))
                return candidate.index();
    return AVAHI_IF_UNSPEC;
}

AvahiProtocol protocolOf(const QHostAddress& address) {
    if (address == QHostAddress::Any) return AVAHI_PROTO_UNSPEC;
    return address.protocol() == QAbstractSocket::IPv6Protocol ? AVAHI_PROTO_INET6
                                                               : AVAHI_PROTO_INET;
}

AvahiStringList* textRecord(const std::vector<std::string>& strings) {
    AvahiStringList* list = nullptr;
    // avahi_string_list_add puts each string in front; adding from the back keeps their order.
    for (auto string = strings.rbegin(); string != strings.rend(); ++string)
        list = avahi_string_list_add(list, string->c_str());
    return list;
}

}  // namespace

std::vector<Service> servicesToAnnounce(const Offer& offer) {
    std::vector<Service> services;
    if (reachableFromOutside(offer.scpi))
        services.push_back(
            {"_scpi-raw._tcp", offer.scpi->first, offer.scpi->second, identityText(offer)});
    if (reachableFromOutside(offer.http)) {
        std::vector<std::string> text = identityText(offer);
        text.push_back("path=/");
        services.push_back({"_http._tcp", offer.http->first, offer.http->second, text});
    }
    return services;
}

std::string instanceName(const Offer& offer) {
    return offer.serial.empty() ? offer.model : offer.model + ' ' + offer.serial;
}

// The Avahi objects, freed in the order the library wants: the group before its client.
struct Announcer::Avahi {
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;

    ~Avahi() {
        if (group) avahi_entry_group_free(group);
        if (client) avahi_client_free(client);
    }
};

Announcer::Announcer(const Offer& offer, Tell tell, QObject* parent)
    : QObject(parent),
      name_(instanceName(offer)),
      services_(servicesToAnnounce(offer)),
      tell_(std::move(tell)),
      poll_(std::make_unique<QtAvahiPoll>()) {}

Announcer::~Announcer() { withdraw(); }

void Announcer::start() {
    if (services_.empty() || avahi_ || withdrawn_) return;
    avahi_ = std::make_unique<Avahi>();
    int error = 0;
    // The first state comes from inside avahi_client_new, before it returns the client.
    const auto changed = [](AvahiClient* client, AvahiClientState state, void* self) {
        auto* announcer = static_cast<Announcer*>(self);
        announcer->avahi_->client = client;
        announcer->clientChanged(state);
    };
    AvahiClient* client =
        avahi_client_new(poll_->api(), AvahiClientFlags(0), changed, this, &error);
    // A client that could not be made is freed by the library, whatever its callback was told.
    avahi_->client = client;
    if (!client) fail(error);
}

void Announcer::withdraw() {
    withdrawn_ = true;
    // Freeing the group takes its services off; freeing the client lets go of the bus.
    avahi_.reset();
}

void Announcer::clientChanged(int state) {
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Also after the daemon settled its host name, for which the group was emptied.
            if (!avahi_->group || avahi_entry_group_is_empty(avahi_->group)) registerServices();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon's own host name is in question: the services wait for it to settle.
            if (avahi_->group) avahi_entry_group_reset(avahi_->group);
            break;
        case AVAHI_CLIENT_FAILURE:
            fail(avahi_client_errno(avahi_->client));
            break;
        default:
            break;
    }
}

void Announcer::groupChanged(int state) {
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED: {
            const QString name = QString::fromStdString(name_);
            tell_(texts::announced(name));
            // Out of the library's callback, so that whoever hears it may withdraw at once.
            QMetaObject::invokeMethod(
                this, [this, name] { emit established(name); }, Qt::QueuedConnection);
            break;
        }
        case AVAHI_ENTRY_GROUP_COLLISION:
            rename();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            fail(avahi_client_errno(avahi_->client));
            break;
        default:
            break;
    }
}

void Announcer::registerServices() {
    if (!avahi_->group) {
        const auto changed = [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
            auto* announcer = static_cast<Announcer*>(self);
            announcer->avahi_->group = group;
            announcer->groupChanged(state);
        };
        avahi_->group = avahi_entry_group_new(avahi_->client, changed, this);
        if (!avahi_->group) return fail(avahi_client_errno(avahi_->client));
    }
    for (const Service& service : services_) {
        AvahiStringList* text = textRecord(service.text);
        const int added = avahi_entry_group_add_service_strlst(
            avahi_->group, interfaceOf(service.address), protocolOf(service.address),
            AvahiPublishFlags(0), name_.c_str(), service.type.c_str(), nullptr, nullptr,
            service.port, text);
        avahi_string_list_free(text);
        if (added == AVAHI_ERR_COLLISION) return rename();
        if (added < 0) return fail(added);
    }
    if (const int committed = avahi_entry_group_commit(avahi_->group); committed < 0)
        fail(committed);
}

void Announcer::rename() {
    char* alternative = avahi_alternative_service_name(name_.c_str());
    name_ = alternative;
    avahi_free(alternative);
    avahi_entry_group_reset(avahi_->group);
    registerServices();
}

void Announcer::fail(int error) {
    if (std::exchange(failed_, true)) return;
    tell_(texts::notAnnounced(error));
    // Once: whatever went wrong, the program goes on unannounced. Not from inside the library's
    // own callback, which still holds the client.
    QMetaObject::invokeMethod(
        this, [this] { withdraw(); }, Qt::QueuedConnection);
    services_.clear();
}

}  // namespace zdroj::announce
