/*
 * Turns device surveys, loss causes, typed values and refused settings into Czech sentences; it
 * returns strings and prints nothing. After a failed open, openFailureLines is the entry: it
 * answers with the driver's line alone, or takes the heading and device lines of openDiagnostics
 * and may add serialNotFound. Each unused device's line takes its reason from accessWords, which
 * is exported so that other callers can say the same. otherSupplies covers the opposite case, one
 * supply opened among several. Nothing is kept between calls, and settingRefusal reads the model's
 * state at the moment it is asked.
 */
#include "model/texts.h"

#include "link/protocol.h"
#include "link/usb_bridge.h"
#include "model/supply_model.h"

namespace zdroj::texts {

namespace {

// Where udev's rule and the README's troubleshooting list are, for the one cause a user can fix
// without knowing the device; udev's alone, so only where the device has a node.
constexpr const char* kPermissionHint =
    "přístup k němu dává uživateli u počítače pravidlo udev 70-zdroj-power-supply.rules "
    "(README, \"PC není spojené se zdrojem!!!\")";

// Dereferences the product without a check, so a caller must first see that the string is present.
QString productWords(const FoundDevice& device) {
    return QStringLiteral("produkt \"") + QString::fromStdString(*device.product) +
           QLatin1Char('"');
}

// Brings its own leading space and parentheses, so callers can append the result unconditionally:
// an empty detail adds nothing.
QString detailWords(const FoundDevice& device) {
    if (device.detail.empty()) return {};
    return QStringLiteral(" (") + QString::fromStdString(device.detail) + QLatin1Char(')');
}

QString deviceLine(const FoundDevice& device, const std::string& description) {
    const DevicePlace place = placeOf(device);
    // One arg() call fills the three places together, so a percent sign inside a value is not
    // taken for a later placeholder.
    QString line = QStringLiteral("zařízení FTDI %1 na sběrnici %2, číslo %3, ")
                       .arg(QString::fromStdString(place.ids), QString::fromStdString(place.bus),
                            QString::fromStdString(place.number));
    if (device.product) {
        line += productWords(device);
    } else {
        line += QStringLiteral("popis produktu nečitelný");
        if (device.access == DeviceAccess::NoPermission)
            line += QStringLiteral(" (bez oprávnění)");
        else
            line += detailWords(device);
    }
    line += QStringLiteral(": ");
    // Opened has to be tested before accessWords, which reports Opened and Available alike as
    // usable; otherwise the device in use would read "lze použít".
    if (device.access == DeviceAccess::Opened) return line + QStringLiteral("použito");
    const AccessWords words = accessWords(device, description);
    if (words.usable) return line + QStringLiteral("lze použít");
    line += QStringLiteral("nepoužito, ") + words.why;
    if (device.access == DeviceAccess::NoPermission && deviceNode(device))
        line += QStringLiteral("; ") + QString::fromUtf8(kPermissionHint);
    return line;
}

}  // namespace

// `why` has to read on after "nepoužito, " in deviceLine, hence the lower case and no full stop.
// Failed leaves the switch for the last return, which also answers for a value outside the
// enumerators.
AccessWords accessWords(const FoundDevice& device, const std::string& description) {
    switch (device.access) {
        case DeviceAccess::Available:
        case DeviceAccess::Opened:
            return {true, {}, {}};
        case DeviceAccess::NoPermission: {
            const std::optional<std::string> node = deviceNode(device);
            return {false,
                    node ? QStringLiteral("chybí oprávnění k ") + QString::fromStdString(*node)
                         : QStringLiteral("chybí oprávnění"),
                    QStringLiteral("no-permission")};
        }
        case DeviceAccess::InUse:
            return {false, QStringLiteral("používá ho jiný program") + detailWords(device),
                    QStringLiteral("in-use")};
        // The serial tells this supply from the one taken. Programs get the same word as for a
        // failed access, so only `why` separates the two.
        case DeviceAccess::NotChosen:
            return {false,
                    QStringLiteral("jiný zdroj (") +
                        (device.serial
                             ? QStringLiteral("sériové číslo \"") +
                                   QString::fromStdString(*device.serial) + QStringLiteral("\")")
                             : QStringLiteral("bez sériového čísla)")),
                    QStringLiteral("failed")};
        // An unreadable product string cannot be compared with the description, yet its `reason`
        // is "other-product" too; only `why` tells the two cases apart.
        case DeviceAccess::NotTried:
            return {false,
                    device.product ? QStringLiteral("popis produktu není \"") +
                                         QString::fromStdString(description) + QLatin1Char('"')
                                   : QStringLiteral("popis produktu se nedal přečíst"),
                    QStringLiteral("other-product")};
        case DeviceAccess::Failed:
            break;
    }
    return {false, QStringLiteral("přístup k němu selhal") + detailWords(device),
            QStringLiteral("failed")};
}

QString notConnected() { return QStringLiteral("PC není spojené se zdrojem!!!"); }
QString communicationError() { return QStringLiteral("Chyba komunikace"); }
QString driverMissing() { return QStringLiteral("ovladač FTD2XX.DLL není nainstalovaný"); }

// Three devices give four lines: the heading, then one line per device in the order found. An
// empty survey gives a single line, so the heading never stands with nothing under it.
QStringList openDiagnostics(const std::vector<FoundDevice>& found, const std::string& description) {
    if (found.empty())
        return {QStringLiteral("žádný zdroj se nepodařilo otevřít: ") + noFtdiDevice()};
    QStringList lines{QStringLiteral("žádný zdroj s USB produktem \"") +
                      QString::fromStdString(description) +
                      QStringLiteral("\" se nepodařilo otevřít:")};
    for (const FoundDevice& device : found) lines << deviceLine(device, description);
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
        // None shares the final return with any value outside the enumerators, so the function has
        // a text for every input.
        case SupplyLoss::None:
            break;
    }
    return QStringLiteral("zdroj je připojený");
}

QString unknownOption(const QString& option) { return QStringLiteral("Neznámá volba: ") + option; }

QString missingValue(const QString& option) {
    return QStringLiteral("Volbě ") + option + QStringLiteral(" chybí hodnota.");
}

QString valueNotTaken(const QString& option) {
    return QStringLiteral("Volba ") + option + QStringLiteral(" nebere hodnotu.");
}

// Joined with + and not with arg(), so a "%1" in what the user typed comes out as typed.
QString badAddress(const QString& option, const QString& given) {
    return option +
           QStringLiteral(" chce adresu a port, např. 127.0.0.1:5025 nebo [::1]:5025, ne „") +
           given + QStringLiteral("“.");
}

QString extraArgument(const QString& word) {
    return QStringLiteral("Nadbytečný argument: ") + word;
}

// Presence is tested, not content: a serial that is there but empty is shown as „“, a missing one
// in words.
QString serialText(const std::optional<std::string>& serial) {
    if (!serial) return QStringLiteral("bez sériového čísla");
    return QStringLiteral("„") + QString::fromStdString(*serial) + QStringLiteral("“");
}

namespace {

// An unread product is an empty optional and compares unequal to the description, so such a device
// counts as a supply only through its state, NotChosen or Opened.
bool isSupply(const FoundDevice& device) {
    return device.product == protocol::kDescription || device.access == DeviceAccess::NotChosen ||
           device.access == DeviceAccess::Opened;
}

// Keeps the order found and does not merge equal serials; `skip` leaves out the supplies in that
// one state.
QStringList serialsOf(const std::vector<FoundDevice>& found, DeviceAccess skip) {
    QStringList serials;
    for (const FoundDevice& device : found)
        if (isSupply(device) && device.access != skip) serials << serialText(device.serial);
    return serials;
}

}  // namespace

QString serialNotFound(const std::string& asked, const std::vector<FoundDevice>& found) {
    const QStringList serials = serialsOf(found, DeviceAccess::Opened);
    // With two unopened supplies, one with the serial A1 and one with none, the sentence ends
    // "připojené zdroje: „A1“, bez sériového čísla".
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
    // Filled in the same pass that collects the others, so the opened supply may stand anywhere in
    // the list. If it has no serial, this stays empty and serialText puts that into words.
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
    // The presence test comes first because it guards the dereference. The extra line goes after
    // the device lines, which are given whatever the serial.
    if (serial && serialAbsent(reason)) lines << serialNotFound(*serial, found);
    return lines;
}

QString noFtdiDevice() {
    // "0403:6001, 6010, … ani 6015": the vendor once, the last product id after "ani".
    const auto hex = [](std::uint16_t id) {
        // Width 4, base 16, padded with zeros: 0x403 becomes "0403".
        return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
    };
    // front() needs at least one product id. With exactly one, the loop below does not run and no
    // "ani" appears.
    QString ids = hex(protocol::kVendorId) + QLatin1Char(':') + hex(protocol::kProductIds.front());
    // Starts at 1 because front() is already written. With three ids, i = 1 gives ", " since 2 <
    // 3, and i = 2 gives " ani " since 3 < 3 fails.
    for (std::size_t i = 1; i < protocol::kProductIds.size(); ++i)
        ids += (i + 1 < protocol::kProductIds.size() ? QStringLiteral(", ")
                                                     : QStringLiteral(" ani ")) +
               hex(protocol::kProductIds[i]);
    return QStringLiteral("není připojené žádné zařízení FTDI (%1)").arg(ids);
}

namespace {

QString quoted(const QString& text) { return QStringLiteral("„") + text + QStringLiteral("“"); }

}  // namespace

QString notANumber(const QString& name, const QString& typed) {
    return name + QLatin1Char(' ') + quoted(typed) + QStringLiteral(" není číslo.");
}

QString notAStep(const QString& name, const QString& typed, const QString& step,
                 const QString& unit) {
    return name + QLatin1Char(' ') + quoted(typed) + QStringLiteral(" není násobkem ") + step +
           QLatin1Char(' ') + unit + QLatin1Char('.');
}

// Zero is fixed in the sentence as the lower bound, so this suits only quantities whose range
// starts there. `maximum` arrives as finished text and is printed unchanged.
QString outOfRange(const QString& name, const QString& typed, const QString& maximum,
                   const QString& unit) {
    return name + QLatin1Char(' ') + quoted(typed) + QStringLiteral(" je mimo rozsah 0 až ") +
           maximum + QLatin1Char(' ') + unit + QLatin1Char('.');
}

QString settingMade(Codes codes) {
    // Each code counts steps of its own scale, so a code paired with the other scale would state a
    // wrong value. Both texts go into one arg() call, voltage first.
    return QStringLiteral("Nastaveno: %1 V, proudová pojistka %2 A")
        .arg(
            QString::fromStdString(protocol::codeText(codes.voltageCode, protocol::kVoltage, ',')),
            QString::fromStdString(protocol::codeText(codes.currentCode, protocol::kCurrent, ',')));
}

QString settingLocked(const QString& owner) {
    return QStringLiteral("Zdroj teď drží %1; nastavit ho smí jen on, dokud ho neuvolní.")
        .arg(owner);
}

QString settingAfterWatchdog() {
    return QStringLiteral(
        "Hlídací časovač vypnul zdroj (0 V, 0 A), protože vzdálený klient zmlkl; nastavit ho lze "
        "až po OUTP:PROT:CLE, nebo tlačítkem „Nastavit“ v okně u zdroje.");
}

QString settingDuringSequence(const QString& starter) {
    return QStringLiteral(
               "Zdroj právě běží podle seznamu kroků, který spustil %1; nastavit ho lze až po jeho "
               "konci nebo zastavení (ABOR).")
        .arg(starter);
}

// Call this only after a refusal and before the model changes: it does not check that anything was
// refused, and with no lock and no list running it blames the watchdog. A lock held against
// `source` hides a running list, so the user hears of the list only once the lock is gone.
QString settingRefusal(const SupplyModel& model, const void* source) {
    if (model.lockedFor(source)) return settingLocked(model.lockOwner().value_or(QString()));
    // The test also guards the dereference, since there is progress to read only while a list
    // runs.
    if (model.sequenceProgress()) return settingDuringSequence(model.sequenceProgress()->starter);
    return settingAfterWatchdog();
}

QString watchdogTripped(int delaySeconds) {
    // The number is printed before "s", so the caller has to pass whole seconds.
    return QStringLiteral(
               "hlídací časovač: žádný SCPI klient se neozval %1 s, zdroj nastaven na 0 V a 0 A; "
               "další nastavení až po OUTP:PROT:CLE")
        .arg(delaySeconds);
}

}  // namespace zdroj::texts
