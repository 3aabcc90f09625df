#include "scpi/texts.h"

namespace zdroj::texts {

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

QString scpiClientsRefused(int count, const QString& lastAddress, int most) {
    QString refused;
    if (count == 1)
        refused = QStringLiteral("odmítnut další klient, z %1").arg(lastAddress);
    else if (count <= 4)
        refused = QStringLiteral("odmítnuti další %1 klienti, naposledy z %2")
                      .arg(count)
                      .arg(lastAddress);
    else
        refused = QStringLiteral("odmítnuto dalších %1 klientů, naposledy z %2")
                      .arg(count)
                      .arg(lastAddress);
    return QStringLiteral("SCPI: ") + refused +
           QStringLiteral("; obsloužit lze nejvýše %1 najednou").arg(most);
}

}  // namespace zdroj::texts
