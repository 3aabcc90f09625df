#include "web/page_texts.h"

#include "model/texts.h"

namespace zdroj::web::page_texts {

QString badTokenFile(const QString& file, const QString& why) {
    return QStringLiteral("--http-token-file: soubor „") + file +
           QStringLiteral("“ nejde přečíst: ") + why;
}

QString tokenFileReadableByOthers(const QString& file) {
    return QStringLiteral("--http-token-file: soubor „") + file +
           QStringLiteral("“ mohou číst i jiní uživatelé; token patří jen vám (chmod 600)");
}

QString settingRefused() {
    return QStringLiteral("Bez platného tokenu nelze zdroj z této adresy nastavit.");
}

QString settingRefusedFrom(const QString& peer) {
    return QStringLiteral("stránka odmítla nastavení bez platného tokenu z ") + peer;
}

QString settingsRefusedFrom(int count, const QString& lastPeer) {
    return QStringLiteral(
               "stránka odmítla dalších %1 nastavení bez platného tokenu, naposledy z %2")
        .arg(count)
        .arg(lastPeer);
}

QString tooManySettings() {
    return QStringLiteral("Čeká už příliš mnoho nastavení; počkejte na jejich odpověď.");
}

QString expectingJson() { return QStringLiteral("Očekávám JSON."); }

QString foreignOrigin() { return QStringLiteral("Požadavek z cizí stránky se nepřijímá."); }

QString lossText(SupplyLoss loss) {
    // The model's line is a clause for standard error; on the page it follows a sentence.
    QString clause = texts::lossLine(loss);
    if (!clause.isEmpty()) clause[0] = clause[0].toUpper();
    return texts::notConnected() + QLatin1Char(' ') + clause + QLatin1Char('.');
}

QString waitingForSupply() { return QStringLiteral("zdroj odpojen, čekám na něj"); }

}  // namespace zdroj::web::page_texts
