#include "ctl/texts.h"

#include <cerrno>

#include "link/protocol.h"
#include "model/texts.h"

namespace zdroj::texts {

QString supplyInUse() {
    return QStringLiteral("Zdroj je připojený, ale používá ho jiný program (třeba okno zdroj).");
}

QString surveyLine(const FoundDevice& device) {
    const DevicePlace place = placeOf(device);
    QString line = QStringLiteral("%1  sběrnice %2, číslo %3  ")
                       .arg(QString::fromStdString(place.ids), QString::fromStdString(place.bus),
                            QString::fromStdString(place.number));
    line += device.product ? QStringLiteral("produkt \"") +
                                 QString::fromStdString(*device.product) + QLatin1Char('"')
                           : QStringLiteral("produkt nečitelný");
    line += device.serial ? QStringLiteral("  sériové číslo ") + serialText(device.serial)
                          : QStringLiteral("  ") + serialText(device.serial);
    const AccessWords words = accessWords(device, protocol::kDescription);
    return line + (words.usable ? QStringLiteral("  lze použít")
                                : QStringLiteral("  nelze použít: ") + words.why);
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

}  // namespace zdroj::texts
