#include "model/texts.h"

#include <cerrno>
#include <cstdio>

#include "link/protocol.h"

namespace zdroj::texts {

namespace {

// Where udev's rule and the README's troubleshooting list are, for the one cause a user can fix
// without knowing the device.
constexpr const char* kPermissionHint =
    "přístup k němu dává uživateli u počítače pravidlo udev 70-zdroj-power-supply.rules "
    "(README, \"PC není spojené se zdrojem!!!\")";

std::string deviceNode(const FoundDevice& device) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", device.bus, device.address);
    return node;
}

std::string deviceLine(const FoundDevice& device, const std::string& description) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "zařízení FTDI %04x:%04x na sběrnici %03d, číslo %03d",
                  device.vendorId, device.productId, device.bus, device.address);
    std::string line = ids;
    if (device.product) {
        line += ", produkt \"" + *device.product + "\"";
    } else {
        line += ", popis produktu nečitelný";
        const std::string why =
            device.access == DeviceAccess::NoPermission ? "bez oprávnění" : device.detail;
        if (!why.empty()) line += " (" + why + ")";
    }
    line += ": ";
    const std::string detail = device.detail.empty() ? "" : " (" + device.detail + ")";
    switch (device.access) {
        case DeviceAccess::Opened:
            return line + "použito";
        case DeviceAccess::NoPermission:
            return line + "nepoužito, chybí oprávnění k " + deviceNode(device) + "; " +
                   kPermissionHint;
        case DeviceAccess::InUse:
            return line + "nepoužito, používá ho jiný program" + detail;
        case DeviceAccess::Failed:
            return line + "nepoužito, nedá se otevřít" + detail;
        case DeviceAccess::NotChosen:
            return line + "nepoužito, jiný zdroj (" +
                   (device.serial ? "sériové číslo \"" + *device.serial + "\")"
                                  : "bez sériového čísla)");
        case DeviceAccess::Available:
            return line + "lze použít";
        case DeviceAccess::NotTried:
            break;
    }
    if (!device.product) return line + "nepoužito, popis produktu se nedal přečíst";
    return line + "nepoužito, popis produktu není \"" + description + "\"";
}

}  // namespace

QString applicationTitle() { return QStringLiteral("Zdroj 0-30V a 0-2A"); }
QString failedSetCaption() { return QStringLiteral("PELMARIX"); }
QString notConnected() { return QStringLiteral("PC není spojené se zdrojem!!!"); }
QString communicationError() { return QStringLiteral("Chyba komunikace"); }
QString supplyInUse() {
    return QStringLiteral("Zdroj je připojený, ale používá ho jiný program (třeba okno zdroj).");
}
QString noAudioOutput() { return QStringLiteral("žádný zvukový výstup nemůže přehrát alarm"); }
QString driverMissing() { return QStringLiteral("ovladač FTD2XX.DLL není nainstalovaný"); }

QStringList openDiagnostics(const std::vector<FoundDevice>& found, const std::string& description) {
    if (found.empty())
        return {QStringLiteral("žádný zdroj se nepodařilo otevřít: ") + noFtdiDevice()};
    QStringList lines{QStringLiteral("žádný zdroj s USB produktem \"") +
                      QString::fromStdString(description) +
                      QStringLiteral("\" se nepodařilo otevřít:")};
    for (const FoundDevice& device : found)
        lines << QString::fromStdString(deviceLine(device, description));
    return lines;
}

QString lossLine(SupplyLoss loss) {
    switch (loss) {
        case SupplyLoss::DeviceGone:
            return QStringLiteral(
                "spojení se zdrojem se ztratilo: jeho USB převodník zmizel (vytažený kabel nebo "
                "vypnutý zdroj)");
        case SupplyLoss::StatusSilent:
            return QStringLiteral(
                "spojení se zdrojem se ztratilo: jeho USB převodník 1 s neodpověděl na dotaz na "
                "stav");
        case SupplyLoss::None:
            break;
    }
    return QStringLiteral("zdroj je připojený");
}

QString outputFailed(int error) {
    const QString start = QStringLiteral("výstup nelze zapsat: ");
    switch (error) {
        case ENOSPC:
            return start + QStringLiteral("na disku není místo");
#ifdef EDQUOT  // not among Windows' error numbers
        case EDQUOT:
            return start + QStringLiteral("vyčerpaná kvóta disku");
#endif
        case EFBIG:
            return start + QStringLiteral("soubor je příliš velký");
        case EBADF:
            return start + QStringLiteral("výstup je zavřený");
        case EPIPE:
            return start + QStringLiteral("čtenář výstupu skončil");
        case EIO:
            return start + QStringLiteral("chyba zařízení");
        default:
            return start + QStringLiteral("chyba zápisu (errno %1)").arg(error);
    }
}

QString unknownOption(const QString& option) { return QStringLiteral("Neznámá volba: ") + option; }

QString missingValue(const QString& option) {
    return QStringLiteral("Volbě ") + option + QStringLiteral(" chybí hodnota.");
}

QString valueNotTaken(const QString& option) {
    return QStringLiteral("Volba ") + option + QStringLiteral(" nebere hodnotu.");
}

QString badAddress(const QString& option, const QString& given) {
    return option +
           QStringLiteral(" chce adresu a port, např. 127.0.0.1:5025 nebo [::1]:5025, ne „") +
           given + QStringLiteral("“.");
}

QString extraArgument(const QString& word) {
    return QStringLiteral("Nadbytečný argument: ") + word;
}

QString scpiListening(const QString& address) {
    return QStringLiteral("SCPI naslouchá na ") + address;
}

namespace {

QString listenFailureText(ListenFailure why) {
    switch (why) {
        case ListenFailure::AddressInUse:
            return QStringLiteral("adresa je už obsazená (naslouchá na ní jiný program)");
        case ListenFailure::AccessDenied:
            return QStringLiteral("chybí oprávnění (port pod 1024 smí mít jen správce)");
        case ListenFailure::AddressNotAvailable:
            return QStringLiteral("tato adresa nepatří tomuto počítači");
        case ListenFailure::Unsupported:
            return QStringLiteral("tento počítač takovou adresu nepodporuje");
        case ListenFailure::Other:
            break;
    }
    return QStringLiteral("síť to nedovolila");
}

}  // namespace

QString scpiCannotListen(const QString& address, ListenFailure why) {
    return QStringLiteral("SCPI nemůže naslouchat na ") + address + QStringLiteral(": ") +
           listenFailureText(why);
}

QString scpiReachableFromOutside() {
    return QStringLiteral(
        "pozor: tato adresa je dosažitelná i z jiných počítačů; kdokoli ji dosáhne, může "
        "nastavit zdroj");
}

QString scpiClientRefused(const QString& address, int most) {
    return QStringLiteral("SCPI: klient z %1 odmítnut, obsloužit lze nejvýše %2 najednou")
        .arg(address)
        .arg(most);
}

namespace {

// The clients refused within a second after the line before, counted as Czech counts.
QString moreRefused(int count, const QString& lastAddress) {
    if (count == 1) return QStringLiteral("odmítnut další klient, z %1").arg(lastAddress);
    if (count <= 4)
        return QStringLiteral("odmítnuti další %1 klienti, naposledy z %2")
            .arg(count)
            .arg(lastAddress);
    return QStringLiteral("odmítnuto dalších %1 klientů, naposledy z %2")
        .arg(count)
        .arg(lastAddress);
}

}  // namespace

QString scpiClientsRefused(int count, const QString& lastAddress, int most) {
    return QStringLiteral("SCPI: ") + moreRefused(count, lastAddress) +
           QStringLiteral("; obsloužit lze nejvýše %1 najednou").arg(most);
}

QString httpListening(const QString& address) {
    return QStringLiteral("stránka naslouchá na http://") + address + QLatin1Char('/');
}

QString httpCannotListen(const QString& address, ListenFailure why) {
    return QStringLiteral("stránka nemůže naslouchat na ") + address + QStringLiteral(": ") +
           listenFailureText(why);
}

namespace {

QString refusalReason(HttpRefusal why) {
    switch (why) {
        case HttpRefusal::TooManyConnections:
            return QStringLiteral("spojení je už příliš mnoho");
        case HttpRefusal::TooManyFromAddress:
            return QStringLiteral("z této adresy je už příliš mnoho spojení");
        case HttpRefusal::BadRequest:
            return QStringLiteral("chybný požadavek");
        case HttpRefusal::BodyTooLarge:
            return QStringLiteral("příliš velké tělo požadavku");
        case HttpRefusal::HeadTooLarge:
            return QStringLiteral("příliš velká hlavička požadavku");
        case HttpRefusal::ForeignHost:
            return QStringLiteral("cizí jméno serveru v hlavičce Host");
        case HttpRefusal::TransferEncoding:
            return QStringLiteral("tělo po částech (Transfer-Encoding)");
        case HttpRefusal::Version:
            return QStringLiteral("jiná verze HTTP než 1.0 a 1.1");
    }
    return {};
}

}  // namespace

QString httpClientRefused(const QString& address, HttpRefusal why) {
    return QStringLiteral("stránka: klient z %1 odmítnut: %2").arg(address, refusalReason(why));
}

QString httpClientsRefused(int count, const QString& lastAddress, HttpRefusal lastWhy) {
    return QStringLiteral("stránka: ") + moreRefused(count, lastAddress) + QStringLiteral(": ") +
           refusalReason(lastWhy);
}

QString httpReachableFromOutside(bool withToken) {
    if (withToken)
        return QStringLiteral(
            "pozor: tato adresa je dosažitelná i z jiných počítačů; stránku vidí každý, kdo ji "
            "dosáhne, nastavit zdroj jen ten, kdo zná token (ten ale jde sítí nešifrovaný)");
    return QStringLiteral(
        "pozor: tato adresa je dosažitelná i z jiných počítačů; stránku vidí každý, kdo ji "
        "dosáhne; bez --http-token-file z ní nikdo nenastaví zdroj");
}

QString webPageNotInBuild() {
    return QStringLiteral(
        "Stránka pro prohlížeč (--http, --http-token-file) v tomto sestavení není.");
}

QString serialText(const std::optional<std::string>& serial) {
    if (!serial) return QStringLiteral("bez sériového čísla");
    return QStringLiteral("„") + QString::fromStdString(*serial) + QStringLiteral("“");
}

namespace {

bool isSupply(const FoundDevice& device) {
    return device.product == protocol::kDescription || device.access == DeviceAccess::NotChosen ||
           device.access == DeviceAccess::Opened;
}

QStringList serialsOf(const std::vector<FoundDevice>& found, DeviceAccess skip) {
    QStringList serials;
    for (const FoundDevice& device : found)
        if (isSupply(device) && device.access != skip) serials << serialText(device.serial);
    return serials;
}

}  // namespace

QString serialNotFound(const std::string& asked, const std::vector<FoundDevice>& found) {
    const QStringList serials = serialsOf(found, DeviceAccess::Opened);
    return QStringLiteral("zdroj se sériovým číslem ") + serialText(asked) +
           QStringLiteral(" není připojený; ") +
           (serials.isEmpty()
                ? QStringLiteral("žádný jiný zdroj také ne")
                : QStringLiteral("připojené zdroje: ") + serials.join(QStringLiteral(", ")));
}

std::optional<QString> otherSupplies(const std::vector<FoundDevice>& found,
                                     const std::optional<std::string>& serial) {
    if (serial) return std::nullopt;
    QStringList others;
    std::optional<std::string> taken;
    for (const FoundDevice& device : found) {
        if (device.access == DeviceAccess::Opened) taken = device.serial;
        if (device.access == DeviceAccess::NotChosen) others << serialText(device.serial);
    }
    if (others.isEmpty()) return std::nullopt;
    return QStringLiteral("připojeno je víc zdrojů; použit první (") + serialText(taken) +
           QStringLiteral("), další: ") + others.join(QStringLiteral(", ")) +
           QStringLiteral("; jiný vybere volba --serial");
}

QStringList openFailureLines(const std::vector<FoundDevice>& found, OpenFailure reason,
                             const std::optional<std::string>& serial) {
    // Without the driver no device was looked at: their lines would say none is attached.
    if (reason == OpenFailure::DriverMissing) return {driverMissing()};
    QStringList lines = openDiagnostics(found, protocol::kDescription);
    if (serial && serialAbsent(reason)) lines << serialNotFound(*serial, found);
    return lines;
}

QString noFtdiDevice() {
    return QStringLiteral(
        "není připojené žádné zařízení FTDI (0403:6001, 6010, 6011, 6014 ani 6015)");
}

QString surveyReason(const FoundDevice& device) {
    switch (device.access) {
        case DeviceAccess::Available:
        case DeviceAccess::Opened:
            return {};
        case DeviceAccess::NoPermission:
            return QStringLiteral("no-permission");
        case DeviceAccess::InUse:
            return QStringLiteral("in-use");
        case DeviceAccess::NotTried:
            return QStringLiteral("other-product");
        case DeviceAccess::Failed:
        case DeviceAccess::NotChosen:
            break;
    }
    return QStringLiteral("failed");
}

QString surveyLine(const FoundDevice& device) {
    QString line = QString::asprintf("%04x:%04x  sběrnice %03d, číslo %03d  ", device.vendorId,
                                     device.productId, device.bus, device.address);
    line += device.product ? QStringLiteral("produkt \"") +
                                 QString::fromStdString(*device.product) + QLatin1Char('"')
                           : QStringLiteral("produkt nečitelný");
    line += device.serial ? QStringLiteral("  sériové číslo ") + serialText(device.serial)
                          : QStringLiteral("  ") + serialText(device.serial);
    line += QStringLiteral("  ");
    switch (device.access) {
        case DeviceAccess::Available:
        case DeviceAccess::Opened:
            return line + QStringLiteral("lze použít");
        case DeviceAccess::NoPermission:
            return line + QStringLiteral("nelze použít: chybí oprávnění k ") +
                   QString::fromStdString(deviceNode(device));
        case DeviceAccess::InUse:
            return line + QStringLiteral("nelze použít: používá ho jiný program");
        case DeviceAccess::NotTried:
            return line + QStringLiteral("nelze použít: popis produktu není \"") +
                   QString::fromUtf8(protocol::kDescription) + QLatin1Char('"');
        case DeviceAccess::Failed:
        case DeviceAccess::NotChosen:
            break;
    }
    // A survey opens nothing, so its line speaks of the access that failed.
    return line + QStringLiteral("nelze použít: přístup k němu selhal") +
           (device.detail.empty()
                ? QString()
                : QStringLiteral(" (") + QString::fromStdString(device.detail) + QLatin1Char(')'));
}

QString announced(const QString& name) {
    return QStringLiteral("ohlášeno v místní síti (mDNS) jako „") + name + QStringLiteral("“");
}

QString notAnnounced(bool noDaemon, const QString& why) {
    return QStringLiteral("v místní síti (mDNS) neohlášeno") +
           (noDaemon ? QStringLiteral(": démon Avahi nedostupný (") : QStringLiteral(" (")) + why +
           QLatin1Char(')');
}

}  // namespace zdroj::texts
