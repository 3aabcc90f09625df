/*
 * Answers a request for help or the version on standard output, before there is an application
 * object. The raw arguments become a string list, the checks in zdroj::options decide what is
 * asked, and the text is put together for the real or the simulated supply. The result is an exit
 * code for the caller to return, or nothing when the program should go on to its window.
 */
#include "app/window_help.h"

#include <QString>
#include <QStringList>
#include <cstdio>

namespace {

QString helpText(zdroj::options::Supply supply) {
    const bool demo = supply == zdroj::options::Supply::Simulated;
    QString text = demo ? QStringLiteral(
                              "Použití: zdroj-demo [VOLBY]\n\n"
                              "Okno laboratorního zdroje 0-24 V, 0-2 A na simulovaném "
                              "zdroji, bez hardwaru.\n")
                        : QStringLiteral(
                              "Použití: zdroj [VOLBY]\n\n"
                              "Okno laboratorního zdroje 0-24 V, 0-2 A na USB.\n");
    // The raw string opens with a line break, which leaves an empty line under the introduction,
    // and ends with one, so whatever is appended next starts on its own line.
    text += QStringLiteral(R"(
Volby:
  --serial ČÍSLO     jen zdroj s tímto sériovým číslem USB
  --listen HOST:PORT také SCPI po TCP na této adrese (např. 127.0.0.1:5025; IPv6 jako
                     [::1]:5025); adresa mimo tento počítač dá zdroj každému, kdo ji
                     dosáhne
  --http HOST:PORT   také stránka pro prohlížeč na této adrese (např. 127.0.0.1:8080);
                     z jiných počítačů jen ke čtení, není-li token
  --http-token-file SOUBOR
                     token ze souboru (jen pro vás čitelného), s nímž stránku z jiného
                     počítače lze i nastavit; sítí jde nešifrovaný
  --power-on NAPĚTÍ,PROUD
                     co nastaví „zapnuto“ (PUT 1 na /power/0, labgrid) místo
                     posledního nastavení nad 0 V; např. 12.3,1.5 nebo 12,3;1,5
  --mqtt URL         také na brokeru MQTT (mqtt://HOST[:PORT], mqtts:// se šifrováním):
                     stav, dostupnost a objevení pro Home Assistant pod předponou,
                     příkazy PŘEDPONA/set a PŘEDPONA/off; jen v Linuxu
  --mqtt-ca SOUBOR   certifikát CA, proti němuž ověřit broker mqtts://
  --mqtt-user JMÉNO --mqtt-password-file SOUBOR
                     uživatel brokeru a heslo ze souboru (jen pro vás čitelného)
  --mqtt-topic PŘEDPONA
                     předpona témat (výchozí zdroj/ a sériové číslo zdroje, bez něj
                     jméno počítače)
)");
    if (demo)
        text += QStringLiteral(
            "  --demo-load OHMY   zátěž simulovaného zdroje v ohmech (výchozí 10; 0,1 až\n"
            "                     1000000); pojistka vypadne, když napětí / zátěž překročí\n"
            "                     pojistku\n");
    // This part starts right after the opening bracket because the text before it, with or without
    // the demo option, already ends in a line break.
    text += QStringLiteral(R"(  -h, --help         tato nápověda
  --version          verze programu
Volby Qt (-platform, -display, -style) platí jako obvykle.

Návratové kódy:
  0  okno bylo zavřeno
  1  zdroj se nepodařilo otevřít nebo byl ztracen, nebo adresa nejde obsadit
  2  chybný příkazový řádek
)");
    return text;
}

}  // namespace

std::optional<int> answeredHelpOrVersion(int argc, char** argv, zdroj::options::Supply supply) {
    QStringList arguments;
    // Taken from argv because QCoreApplication::arguments() needs an application object. The
    // program's own name, argv[0], is in the list too.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QString text;
    // Help is checked first, so a command line asking for both gets only the help.
    if (zdroj::options::asksForHelp(arguments))
        text = helpText(supply);
    else if (zdroj::options::asksForVersion(arguments))
        text = (supply == zdroj::options::Supply::Simulated ? QStringLiteral("zdroj-demo ")
                                                            : QStringLiteral("zdroj ")) +
               QStringLiteral(ZDROJ_VERSION "\n");
    else
        return std::nullopt;
    // Written as UTF-8 whatever the locale. The length must be that of the bytes, not of the
    // string: "ž" is one QChar but two bytes.
    const QByteArray bytes = text.toUtf8();
    // fwrite may only fill the buffer, so a full disk can show first at the flush; both have to
    // succeed.
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    return written ? 0 : 1;
}
