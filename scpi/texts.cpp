/*
 * Builds the SCPI service's Czech messages from an address, a count or a failure reason, and keeps
 * no state. Two functions return bare clauses without the SCPI prefix, so that other servers'
 * lines can use them too, and full SCPI lines are built around these. Where refused or closed
 * connections are counted, the wording follows Czech grammar: one form for one, another for two to
 * four, a third from five up.
 */
#include "scpi/texts.h"

namespace zdroj::texts {

QString scpiListening(const QString& address) {
    return QStringLiteral("SCPI naslouchá na ") + address;
}

QString listenFailureText(ListenFailure why) {
    // Without a default case, a compiler that checks switches over enums can point out an
    // enumerator missing here. Other leaves the switch for the general text below.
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

QString moreClientsRefused(int count, const QString& lastAddress) {
    if (count == 1) return QStringLiteral("odmítnut další klient, z %1").arg(lastAddress);
    // A count of 3 gives "odmítnuti další 3 klienti", 5 falls through to "odmítnuto dalších 5
    // klientů". Expects at least 1, as 0 would get this form.
    if (count <= 4)
        return QStringLiteral("odmítnuti další %1 klienti, naposledy z %2")
            .arg(count)
            .arg(lastAddress);
    return QStringLiteral("odmítnuto dalších %1 klientů, naposledy z %2")
        .arg(count)
        .arg(lastAddress);
}

QString scpiClientsRefused(int count, const QString& lastAddress, int most) {
    // The arg call applies to the last literal alone, so a percent sign in the address already
    // joined in is not taken for a placeholder.
    return QStringLiteral("SCPI: ") + moreClientsRefused(count, lastAddress) +
           QStringLiteral("; obsloužit lze nejvýše %1 najednou").arg(most);
}

QString scpiHttpClosed(const QString& address) {
    return QStringLiteral(
               "SCPI: spojení z %1 uzavřeno, poslalo HTTP (nejspíš webová stránka v prohlížeči); "
               "nic z něj nebylo provedeno")
        .arg(address);
}

QString scpiHttpsClosed(int count, const QString& lastAddress) {
    if (count == 1)
        return QStringLiteral("SCPI: uzavřeno další spojení, které poslalo HTTP, z %1")
            .arg(lastAddress);
    // The noun "spojení" looks the same for each count; only the words around it change.
    if (count <= 4)
        return QStringLiteral("SCPI: uzavřena další %1 spojení, která poslala HTTP, naposledy z %2")
            .arg(count)
            .arg(lastAddress);
    return QStringLiteral("SCPI: uzavřeno dalších %1 spojení, která poslala HTTP, naposledy z %2")
        .arg(count)
        .arg(lastAddress);
}

}  // namespace zdroj::texts
