/*
 * Composes the one-line Czech messages about the HTTP service and returns them as strings,
 * printing nothing itself. A single refusal and a counted batch both take their reason from
 * refusalReason, so one cause reads alike in either line. The functions keep no state and can be
 * called in any order.
 */
#include "web/http_texts.h"

namespace zdroj::texts {

QString httpListening(const QString& address) {
    return QStringLiteral("stránka naslouchá na http://") + address + QLatin1Char('/');
}

QString httpCannotListen(const QString& address, ListenFailure why) {
    return QStringLiteral("stránka nemůže naslouchat na ") + address + QStringLiteral(": ") +
           listenFailureText(why);
}

namespace {

QString refusalReason(HttpRefusal why) {
    // No default branch, so a compiler can warn when a new HttpRefusal value lacks its text. A
    // value outside the list falls through to the empty string, and the caller's line then ends
    // after its colon.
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
    // Both markers are filled by one arg() call: with chained calls, a "%2" inside the address (an
    // IPv6 scope, say) would be taken for the second marker.
    return QStringLiteral("stránka: klient z %1 odmítnut: %2").arg(address, refusalReason(why));
}

QString httpClientsRefused(int count, const QString& lastAddress, HttpRefusal lastWhy) {
    // The count may cover refusals for different reasons; only the last one's is told.
    return QStringLiteral("stránka: ") + moreClientsRefused(count, lastAddress) +
           QStringLiteral(": ") + refusalReason(lastWhy);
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

}  // namespace zdroj::texts
