/*
 * Composes the Czech sentences and clauses that report on devices, output errors and the SCPI
 * service. The functions keep no state and print nothing: they return a string without a line end,
 * which the caller has to add. Two of them choose their wording by an error code, and fall back to
 * printing its number when the code has no words of its own.
 */
#include "ctl/texts.h"

#include <cerrno>

#include "link/protocol.h"
#include "model/texts.h"

namespace zdroj::texts {

QString supplyInUse() {
    return QStringLiteral("Zdroj je připojený, ale používá ho jiný program (třeba okno zdroj).");
}

// The three strings go into one arg() call, which fills all places at once, so a percent sign
// within one of them is not taken for a place.
QString surveyLine(const FoundDevice& device) {
    const DevicePlace place = placeOf(device);
    QString line = QStringLiteral("%1  sběrnice %2, číslo %3  ")
                       .arg(QString::fromStdString(place.ids), QString::fromStdString(place.bus),
                            QString::fromStdString(place.number));
    line += device.product ? QStringLiteral("produkt \"") +
                                 QString::fromStdString(*device.product) + QLatin1Char('"')
                           : QStringLiteral("produkt nečitelný");
    // serialText() is asked in both cases: without a serial its result stands alone, so the label
    // is left off.
    line += device.serial ? QStringLiteral("  sériové číslo ") + serialText(device.serial)
                          : QStringLiteral("  ") + serialText(device.serial);
    // The device is judged against the description of the supply in the protocol; the reason is
    // added only when it cannot be used.
    const AccessWords words = accessWords(device, protocol::kDescription);
    return line + (words.usable ? QStringLiteral("  lze použít")
                                : QStringLiteral("  nelze použít: ") + words.why);
}

QString profileUnreadable(const QString& path) {
    return QStringLiteral("Soubor profilu „") + path + QStringLiteral("“ nelze přečíst.");
}

// Takes the number as an argument because errno itself may be changed by any library call made
// after the failed write.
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
        // On POSIX systems this is reached only when SIGPIPE does not end the process first.
        case EPIPE:
            return start + QStringLiteral("čtenář výstupu skončil");
        case EIO:
            return start + QStringLiteral("chyba zařízení");
        default:
            return start + QStringLiteral("chyba zápisu (errno %1)").arg(error);
    }
}

namespace {

// Divides as double to keep the fraction: 1500 ms gives "1,5" and 2000 ms gives "2".
// QString::number() writes a point in every locale, hence the replacement by the Czech comma.
QString seconds(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000)
        .replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

QString serviceNotReached(const QString& address, QAbstractSocket::SocketError error,
                          std::chrono::milliseconds timeout) {
    const QString start =
        QStringLiteral("Ke službě SCPI na ") + address + QStringLiteral(" se nelze připojit: ");
    switch (error) {
        // The one case with a sentence of its own instead of the common start, as it also suggests
        // what should be running there.
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("Na ") + address +
                   QStringLiteral(
                       " nic nenaslouchá (spojení odmítnuto); běží tam zdroj-ctl "
                       "serve nebo okno s --listen?");
        // ScpiClient passes this code itself when its deadline runs out before the connection is
        // made; only here does the timeout appear in the text.
        case QAbstractSocket::SocketTimeoutError:
            return start + QStringLiteral("bez odpovědi do ") + seconds(timeout) +
                   QStringLiteral(" s");
        case QAbstractSocket::NetworkError:
            return start + QStringLiteral("síť je nedostupná");
        case QAbstractSocket::HostNotFoundError:
            return start + QStringLiteral("počítač nenalezen");
        // Concerns a connection that was never established; once it was, ScpiClient reports
        // serviceClosed() instead.
        case QAbstractSocket::RemoteHostClosedError:
            return start + QStringLiteral("druhá strana spojení hned ukončila");
        // SocketAccessError, for one, comes out as "chyba spojení (3)".
        default:
            return start + QStringLiteral("chyba spojení (%1)").arg(int(error));
    }
}

QString serviceClosed(const QString& address) {
    return QStringLiteral("Služba SCPI na ") + address + QStringLiteral(" ukončila spojení.");
}

QString serviceSilent(const QString& address, std::chrono::milliseconds timeout) {
    return QStringLiteral("Služba SCPI na ") + address + QStringLiteral(" neodpověděla do ") +
           seconds(timeout) + QStringLiteral(" s.");
}

// ScpiClient quotes here either a whole line that no query was waiting for, or the first 80 bytes
// of one that grew too long.
QString serviceAnswered(const QString& address, const QString& answer) {
    return QStringLiteral("Na ") + address + QStringLiteral(" odpovídá něco jiného než zdroj: „") +
           answer + QStringLiteral("“.");
}

QString serviceError(const QString& address, const QString& error) {
    return QStringLiteral("Služba SCPI na ") + address + QStringLiteral(" odpověděla chybou: ") +
           error;
}

QString settingRefused(const QString& address, const QString& error) {
    return QStringLiteral("Služba SCPI na ") + address + QStringLiteral(" nastavení nepřijala: ") +
           error;
}

// Says outright that nothing changed, so it fits only a refusal that left the supply's setting as
// it was.
QString lockedBy(const QString& owner) {
    return QStringLiteral("Zdroj zamkl jiný klient (") + owner +
           QStringLiteral("); nastavení odmítnuto, nic se nezměnilo.");
}

// Unlike serviceClosed(), this is for a service that still answers but has no supply behind it.
QString serviceLostSupply(const QString& address) {
    return QStringLiteral("Služba SCPI na ") + address +
           QStringLiteral(" hlásí, že zdroj je odpojený.");
}

// The 0 V and 0 A are fixed words, not values read back, so call this only for a stop that leaves
// the supply there.
QString listStoppedByWatchdog(const QString& address) {
    return QStringLiteral("Služba SCPI na ") + address +
           QStringLiteral(" zastavila seznam hlídacím časovačem: zdroj je na 0 V a 0 A.");
}

QString stepsMissed(long long count) {
    return QStringLiteral("Služba už nemá záznam o startu %1 kroků; jejich řádky chybí.")
        .arg(count);
}

}  // namespace zdroj::texts
