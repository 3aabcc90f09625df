/*
 * Turns the web front end's outcomes and refusals into Czech text. The functions keep no state, so
 * they may be called in any order, and the caller picks the HTTP status that goes with a sentence.
 * Step and round limits are filled in from the sequence constants; the volt, ampere and dwell
 * limits are written into the text, so a change of those in the checks has to be repeated here.
 */
#include "web/page_texts.h"

#include "model/texts.h"

namespace zdroj::web::page_texts {

QString badTokenFile(const QString& option, const QString& file, const QString& why) {
    // Joined with + rather than arg, so a percent sign in the file's path stays as it is.
    return option + QStringLiteral(": soubor „") + file + QStringLiteral("“ nejde přečíst: ") + why;
}

QString tokenFileReadableByOthers(const QString& option, const QString& file) {
    return option + QStringLiteral(": soubor „") + file +
           QStringLiteral("“ mohou číst i jiní uživatelé; patří jen vám (chmod 600)");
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
    // An empty clause has no first character to index.
    if (!clause.isEmpty()) clause[0] = clause[0].toUpper();
    return texts::notConnected() + QLatin1Char(' ') + clause + QLatin1Char('.');
}

// Kept as the front end's loss text until the supply returns, so it is also the message of
// settings refused in the meantime.
QString waitingForSupply() { return QStringLiteral("zdroj odpojen, čekám na něj"); }

QString sequenceStarter(const QString& peer) { return QStringLiteral("prohlížeč ") + peer; }

QString expectingCsv() { return QStringLiteral("Očekávám soubor CSV (text/csv)."); }

QString badRoundCount(const QString& typed) {
    return QStringLiteral("Počet kol „%1“ není celé číslo od 1 do %2 ani „nekonečno“.")
        .arg(typed)
        .arg(kMostSequenceRounds);
}

QString sequenceStarted(std::size_t steps, std::optional<long long> rounds) {
    // No value in rounds means no end: 3 steps without it give "kroků 3, kol bez konce".
    return QStringLiteral("Sekvence spuštěna: kroků %1, kol %2.")
        .arg(steps)
        .arg(rounds ? QString::number(*rounds) : QStringLiteral("bez konce"));
}

QString sequenceStopped() { return QStringLiteral("Sekvence zastavena."); }

QString noSequence() { return QStringLiteral("Žádná sekvence neběží."); }

QString sequenceEnded(SequenceOutcome outcome) {
    const QString why = [outcome] {
        switch (outcome) {
            case SequenceOutcome::Completed:
                return QStringLiteral("proběhla celá");
            case SequenceOutcome::Aborted:
                return QStringLiteral("zastavena");
            case SequenceOutcome::Tripped:
                return QStringLiteral("vypadla proudová pojistka");
            case SequenceOutcome::Lost:
                return QStringLiteral("zdroj se odpojil");
            case SequenceOutcome::WatchdogTripped:
                return QStringLiteral("zasáhl hlídací časovač");
            // Shares the sentence after the switch, which also gives a value outside the
            // enumeration a result. With no default, a compiler can warn of an outcome added
            // without a text.
            case SequenceOutcome::Closed:
                break;
        }
        return QStringLiteral("program zdroje skončil");
    }();
    return QStringLiteral("Sekvence skončila: ") + why + QLatin1Char('.');
}

QString sequenceProblem(SequenceProblem problem) {
    switch (problem) {
        case SequenceProblem::None:
            // The front end asks for a text only after the check has found a problem, so this
            // empty one is not shown.
            return {};
        case SequenceProblem::NoSteps:
            return QStringLiteral("Soubor nemá žádný krok.");
        case SequenceProblem::TooManySteps:
            return QStringLiteral("Sekvence smí mít nejvýš %1 kroků.").arg(kMostSequenceSteps);
        case SequenceProblem::DwellTooShort:
            return QStringLiteral("Krok musí trvat aspoň 0,25 s.");
        case SequenceProblem::DwellTooLong:
            return QStringLiteral("Krok smí trvat nejvýš 3600 s.");
        case SequenceProblem::CountOutOfRange:
            return QStringLiteral("Počet kol musí být od 1 do %1.").arg(kMostSequenceRounds);
        case SequenceProblem::OffTheGrid:
            break;
    }
    // In codes this is 0 to 240 for the voltage and 0 to 200 for the current, since one step is
    // 0.1 V or 0.01 A.
    return QStringLiteral("Napětí musí být 0 až 24 V po 0,1 V a proud 0 až 2 A po 0,01 A.");
}

QString powerUnknown() {
    return QStringLiteral("Zdroj zatím nenahlásil své nastavení ani nebyl nastaven.");
}

QString powerBodyInvalid() {
    return QStringLiteral("Tělo požadavku musí být 1 (zapnout) nebo 0 (vypnout).");
}

QString powerOnUnknown() {
    return QStringLiteral(
        "Není známo, co zapnout: zdroj dosud nebyl nastaven nad 0 V a program nemá volbu "
        "--power-on.");
}

}  // namespace zdroj::web::page_texts
