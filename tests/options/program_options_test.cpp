// The programs' one reading of their options, as a table: what each command line gives, or the
// Czech line that refuses it.
#include <QtTest>

#include "options/program_options.h"

using zdroj::options::Kind;
using zdroj::options::Option;
using zdroj::options::Supply;

namespace {

// Options a program might add to the shared ones, one of each kind.
constexpr Option kOwn[] = {
    {"demo", nullptr, Kind::Flag},
    {"h", nullptr, Kind::Flag},
    {"format", "FORMAT", Kind::Text},
};

}  // namespace

// Each test has a table in the function of the same name with _data, and Qt Test runs it once for
// each row. The first two go through parse(), which knows single options; the next three through
// readProgramOptions(), which also checks what options mean together; the last asks only about
// help and version.
class ProgramOptionsTest : public QObject {
    Q_OBJECT

  private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");      // empty: accepted
        QTest::addColumn<QStringList>("names");  // the options given
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("positional");

        // Cells are streamed by position, so the order here must stay that of the columns above,
        // and so must the order in refused. A refused row leaves its last three cells empty: the
        // test returns before it would compare them.
        auto accepted = [](const char* name, QStringList arguments, QStringList names,
                           QString serial = {}, QStringList positional = {}) {
            QTest::newRow(name) << arguments << QString() << names << serial << positional;
        };
        auto refused = [](const char* name, QStringList arguments, const char* error) {
            QTest::newRow(name) << arguments << QString::fromUtf8(error) << QStringList()
                                << QString() << QStringList();
        };
        accepted("nothing", {}, {});
        accepted("serial", {"--serial", "ZD1"}, {"serial"}, "ZD1");
        accepted("serial with =", {"--serial=ZD1"}, {"serial"}, "ZD1");
        // The name stands once in the list although the option was given twice.
        accepted("the last value counts", {"--serial", "ZD1", "--serial", "ZD2"}, {"serial"},
                 "ZD2");
        // A word with one dash may be a value as long as it names no known option. "-h" is known
        // through kOwn, so the row further down with "--format -h" is refused.
        accepted("a word that starts like an option", {"--serial", "-Z1"}, {"serial"}, "-Z1");
        accepted("a flag and words", {"set", "--demo", "1", "2"}, {"demo"}, {}, {"set", "1", "2"});
        // The names come in the order given, and the list comparison holds them to it.
        accepted("one dash for a long option", {"-serial", "ZD1", "-demo"}, {"serial", "demo"},
                 "ZD1");
        // A dash before a digit or a decimal mark begins a number, so "-0,5" and "-.5" are not
        // looked up as options.
        accepted("negative numbers are words", {"-1", "-0,5", "-.5"}, {}, {},
                 {"-1", "-0,5", "-.5"});
        // The "--" itself is dropped from the words.
        accepted("after -- every word is a word", {"--", "--seral"}, {}, {}, {"--seral"});

        refused("a typo", {"--seral", "ZD2"}, "Neznámá volba: --seral");
        refused("a short unknown", {"-x"}, "Neznámá volba: -x");
        refused("a typo with one dash", {"-seral", "ZD2"}, "Neznámá volba: -seral");
        // The message names the option without its "=" and value.
        refused("a typo with a value", {"--seral=ZD2"}, "Neznámá volba: --seral");
        refused("an unknown among known ones", {"--demo", "--fast", "--serial", "ZD1"},
                "Neznámá volba: --fast");
        refused("a bare serial", {"--serial"}, "Volbě --serial chybí hodnota.");
        // An empty value counts as none, in both spellings, so a script with an unset variable is
        // refused rather than run with no serial.
        refused("an empty serial", {"--serial", ""}, "Volbě --serial chybí hodnota.");
        refused("an empty serial with =", {"--serial="}, "Volbě --serial chybí hodnota.");
        refused("an option taken for the value", {"--serial", "--demo"},
                "Volbě --serial chybí hodnota.");
        // Two dashes are never taken for a value, known option or not: the complaint is about
        // --serial, which comes first, not about the typo after it. Such a value has to be written
        // with "=".
        refused("an unknown option taken for the value", {"--serial", "--seral"},
                "Volbě --serial chybí hodnota.");
        refused("a short option taken for the value", {"--format", "-h"},
                "Volbě --format chybí hodnota.");
        refused("a bare listen after another", {"--serial", "ZD1", "--listen"},
                "Volbě --listen chybí hodnota.");
        refused("a value to a flag", {"--demo=1"}, "Volba --demo nebere hodnotu.");
        // The address is checked while parsing, so readProgramOptions() is not needed for this
        // refusal.
        refused("a bad address", {"--listen", "nowhere"},
                "--listen chce adresu a port, např. 127.0.0.1:5025 nebo [::1]:5025, ne „nowhere“.");
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QStringList, names);
        QFETCH(QString, serial);
        QFETCH(QStringList, positional);

        // The first word is the program's own name and is not read as an option, so every test
        // here puts one in front.
        const auto read = zdroj::options::parse(QStringList{"program"} + arguments, kOwn);
        QCOMPARE(read.error, error);
        // Exactly one of the two is there: an error text or the options. The return below keeps a
        // refused row from reading options that do not exist.
        QCOMPARE(read.options.has_value(), error.isEmpty());
        if (!read.options) return;
        QCOMPARE(read.options->names, names);
        QCOMPARE(read.options->value("serial"), serial);
        QCOMPARE(read.options->positional, positional);
    }

    // An address is read once, here, for every program: what it listens on, or a refusal.
    void address_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");

        QTest::newRow("IPv4") << "127.0.0.1:5025" << true << "127.0.0.1" << 5025;
        QTest::newRow("any IPv4") << "0.0.0.0:80" << true << "0.0.0.0" << 80;
        QTest::newRow("IPv6") << "[::1]:5025" << true << "::1" << 5025;
        // The one name accepted, and it becomes the IPv4 loopback without a lookup. Port 0 is
        // valid too: it lets the system pick a free port.
        QTest::newRow("localhost") << "localhost:0" << true << "127.0.0.1" << 0;
        QTest::newRow("highest port") << "127.0.0.1:65535" << true << "127.0.0.1" << 65535;
        // Five digits are read as decimal whatever they begin with: "05025" is 5025, not an octal
        // number.
        QTest::newRow("leading zeros") << "127.0.0.1:05025" << true << "127.0.0.1" << 5025;
        QTest::newRow("port too high") << "127.0.0.1:65536" << false << "" << 0;
        // The length is limited as well as the value: 000080 would be 80, but six digits are
        // refused.
        QTest::newRow("six digits") << "127.0.0.1:000080" << false << "" << 0;
        // Unicode counts these as digits, and so does QChar::isDigit(); the port takes ASCII ones
        // only.
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf8("127.0.0.1:٥٠٢٥") << false << "" << 0;
        QTest::newRow("fullwidth digits")
            << QString::fromUtf8("127.0.0.1:５０２５") << false << "" << 0;
        QTest::newRow("a sign") << "127.0.0.1:+80" << false << "" << 0;
        QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0;
        QTest::newRow("no host") << ":5025" << false << "" << 0;
        QTest::newRow("no colon") << "127.0.0.1" << false << "" << 0;
        // Without brackets it cannot be told where the address ends and the port begins:
        // "::1:5025" is itself a valid IPv6 address.
        QTest::newRow("IPv6 without brackets") << "::1:5025" << false << "" << 0;
        // Brackets are for IPv6 alone, so neither an IPv4 address nor localhost may stand in them.
        QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:5025" << false << "" << 0;
        QTest::newRow("a name") << "example.org:5025" << false << "" << 0;
        QTest::newRow("localhost in brackets") << "[localhost]:5025" << false << "" << 0;
    }
    void address() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);

        // No options of the program's own are passed here, --listen is one of the shared ones.
        const auto read = zdroj::options::parse({"program", "--listen", text});
        QCOMPARE(read.options.has_value(), valid);
        if (!valid) {
            // Only the quoted input is checked; the whole sentence is held by the "a bad address"
            // row of commandLine.
            QVERIFY2(read.error.contains(QStringLiteral("„") + text + QStringLiteral("“")),
                     qPrintable(read.error));
            return;
        }
        const auto address = read.options->address("listen");
        QVERIFY(address);
        QCOMPARE(address->host.toString(), host);
        QCOMPARE(int(address->port), port);
        QCOMPARE(read.options->value("listen"), text);
    }

    // What the shared options ask for together, read once for every program: the token file
    // belongs to the page, the load to the simulated supply.
    void programOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("supply");
        QTest::addColumn<QString>("error");  // empty: accepted
        QTest::addColumn<bool>("demo");
        QTest::addColumn<double>("loadOhms");

        // The enum goes through the table as an int, and programOptions() casts it back.
        const int real = int(Supply::Real);
        const int simulated = int(Supply::Simulated);
        const int byDemo = int(Supply::ByDemoOption);
        auto accepted = [](const char* name, QStringList arguments, int supply, bool demo,
                           double load) {
            QTest::newRow(name) << arguments << supply << QString() << demo << load;
        };
        auto refused = [](const char* name, QStringList arguments, int supply, const char* error) {
            QTest::newRow(name) << arguments << supply << QString::fromUtf8(error) << false << 0.0;
        };
        accepted("the real supply", {}, real, false, 10.0);
        // A simulated supply is a demo with no option given; with ByDemoOption the flag follows
        // --demo; the real supply has it false. A load not given is 10 ohms.
        accepted("zdroj-demo", {}, simulated, true, 10.0);
        accepted("zdroj-ctl without --demo", {}, byDemo, false, 10.0);
        accepted("zdroj-ctl --demo", {"--demo"}, byDemo, true, 10.0);
        accepted("a load", {"--demo-load", "4.7"}, simulated, true, 4.7);
        accepted("a load with a comma", {"--demo", "--demo-load=4,7"}, byDemo, true, 4.7);
        // Both limits belong to the range: 0.1 and 1000000 are accepted, while 0,09 and 1000001
        // below are not.
        accepted("the least load", {"--demo-load", "0,1"}, simulated, true, 0.1);
        accepted("the greatest load", {"--demo-load", "1000000"}, simulated, true, 1e6);
        refused("a load on the real supply", {"--demo-load", "4.7"}, real,
                "--demo-load je jen pro simulovaný zdroj (zdroj-demo).");
        refused("a load without --demo", {"--demo-load", "4.7"}, byDemo,
                "--demo-load patří k volbě --demo.");
        // Besides the range, the spelling is held: digits on both sides of one decimal mark, so
        // "4," and ",5" fail, and no exponent, though 1e3 would be in range. "-5" gets this
        // message and not the one for a missing value, because a word with one dash that names no
        // option is taken as the value.
        for (const char* load :
             {"0", "0,09", "1000001", "-5", "4,", ",5", "4.7.1", "1e3", "abc", "４"})
            QTest::newRow(qPrintable(QStringLiteral("load %1").arg(QString::fromUtf8(load))))
                << QStringList{"--demo-load", QString::fromUtf8(load)} << simulated
                << QStringLiteral(
                       "--demo-load chce zátěž v ohmech od 0,1 do 1000000, např. 4,7, ne „%1“.")
                       .arg(QString::fromUtf8(load))
                << false << 0.0;
        // The real supply is used here, so the missing --http is the only thing to refuse.
        refused("a token file without the page", {"--http-token-file", "token"}, real,
                "--http-token-file patří k volbě --http.");
        accepted("a token file with the page",
                 {"--http", "127.0.0.1:0", "--http-token-file", "token"}, real, false, 10.0);
    }
    void programOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(int, supply);
        QFETCH(QString, error);
        QFETCH(bool, demo);
        QFETCH(double, loadOhms);
        // The --demo flag is not a shared option: a program whose supply depends on it must add it
        // itself. The other kinds get an empty span, written out because both branches need the
        // same type.
        constexpr Option kDemo[] = {{"demo", nullptr, Kind::Flag}};
        const auto read = zdroj::options::readProgramOptions(
            QStringList{"program"} + arguments, Supply(supply),
            Supply(supply) == Supply::ByDemoOption ? std::span<const Option>(kDemo)
                                                   : std::span<const Option>());
        QCOMPARE(read.error, error);
        QCOMPARE(read.options.has_value(), error.isEmpty());
        if (!read.options) return;
        QCOMPARE(read.options->demo, demo);
        // QCOMPARE allows doubles a tiny relative difference, so the last bit of 4.7 does not
        // matter.
        QCOMPARE(read.options->demoLoadOhms, loadOhms);
        // This finds the option only as a word of its own; a row that wrote it with "=" would fail
        // here.
        QCOMPARE(read.options->httpTokenFile.has_value(),
                 arguments.contains(QStringLiteral("--http-token-file")));
    }

    // The power port's "on": VOLTS,AMPS as zdroj-ctl set reads them, with the page only.
    void powerOn_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // empty: accepted
        QTest::addColumn<int>("voltageCode");
        QTest::addColumn<int>("currentCode");
        // The value must follow --power-on directly, so each row appends it to this list as the
        // last word.
        const QStringList page{"--http", "127.0.0.1:0", "--power-on"};
        // The codes count steps of 0.1 V and 0.01 A: 12.3 V is 123 and 1.5 A is 150.
        QTest::newRow("dots") << page + QStringList{"12.3,1.5"} << QString() << 123 << 150;
        // With no semicolon the comma parts the two numbers: 5 V and 1 A, so 50 and 100, not 5.1
        // V.
        QTest::newRow("whole numbers") << page + QStringList{"5,1"} << QString() << 50 << 100;
        // A semicolon parts the numbers and frees the comma for decimals: 0,05 A is code 5.
        QTest::newRow("decimal commas") << page + QStringList{"12,3;0,05"} << QString() << 123 << 5;
        QTest::newRow("no current") << page + QStringList{"5"}
                                    << QStringLiteral(
                                           "--power-on chce NAPĚTÍ,PROUD, např. "
                                           "12.3,1.5 nebo 12,3;1,5, ne „5“.")
                                    << 0 << 0;
        // Three commas and no semicolon could be split in more than one way, so nothing is
        // guessed.
        QTest::newRow("commas both ways") << page + QStringList{"12,3,1,5"}
                                          << QStringLiteral(
                                                 "--power-on chce NAPĚTÍ,PROUD, např. "
                                                 "12.3,1.5 nebo 12,3;1,5, ne „12,3,1,5“.")
                                          << 0 << 0;
        // A value between two steps is refused, not rounded to 12.3.
        QTest::newRow("off the grid")
            << page + QStringList{"12.34,1"}
            << QStringLiteral("--power-on: Napětí „12.34“ není násobkem 0,1 V.") << 0 << 0;
        // One step above the limit: 2.01 A would be code 201, and 200 is the last one allowed.
        QTest::newRow("too much current")
            << page + QStringList{"5,2.01"}
            << QStringLiteral("--power-on: Proudová pojistka „2.01“ je mimo rozsah 0 až 2,00 A.")
            << 0 << 0;
        // 0 V is on the grid, yet it is refused here, since the power port takes it for "off".
        QTest::newRow("0 V is off")
            << page + QStringList{"0,1"}
            << QStringLiteral("--power-on: zapnutý zdroj má napětí nad 0 V.") << 0 << 0;
        QTest::newRow("without the page")
            << QStringList{"--power-on", "5,1"}
            << QStringLiteral("--power-on patří k volbě --http.") << 0 << 0;
    }
    void powerOn() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(int, voltageCode);
        QFETCH(int, currentCode);
        const auto read =
            zdroj::options::readProgramOptions(QStringList{"program"} + arguments, Supply::Real);
        // The error is compared first: with an empty one on both sides the options are there to be
        // read.
        QCOMPARE(read.error, error);
        if (!error.isEmpty()) return;
        // Checked before it is used: powerOn is optional, and without this an option silently
        // dropped would be read as if it had a value.
        QVERIFY(read.options->powerOn);
        QCOMPARE(int(read.options->powerOn->voltageCode), voltageCode);
        QCOMPARE(int(read.options->powerOn->currentCode), currentCode);
    }
    // The lab's broker: the URL read where the options are, the others belonging to it.
    void brokerOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // empty: accepted
        auto accepted = [](const char* name, QStringList arguments) {
            QTest::newRow(name) << arguments << QString();
        };
        // Takes a QString, unlike the helpers of the other tables, because the messages here are
        // put together by the lambdas below.
        auto refused = [](const char* name, QStringList arguments, const QString& error) {
            QTest::newRow(name) << arguments << error;
        };
        const auto badUrl = [](const char* url) {
            return QStringLiteral(
                       "--mqtt chce mqtt://HOST[:PORT] nebo mqtts://HOST[:PORT] (IPv6 "
                       "jako [::1]), ne „%1“.")
                .arg(QString::fromUtf8(url));
        };
        const auto belongs = [](const char* option) {
            return QStringLiteral("--%1 patří k volbě --mqtt.").arg(QString::fromUtf8(option));
        };
        const QString pair =
            QStringLiteral("--mqtt-user a --mqtt-password-file patří k sobě: jméno i heslo.");
        const auto badPrefix = [](const char* prefix) {
            return QStringLiteral(
                       "--mqtt-topic chce předponu témat bez „+“, „#“, „$“ na začátku a "
                       "prázdných úrovní (např. lab/zdroj1), ne „%1“.")
                .arg(QString::fromUtf8(prefix));
        };
        accepted("no broker", {});
        accepted("a broker", {"--mqtt", "mqtt://broker.lab:1884"});
        // Written with "=" so that brokerOptions() goes through its other way of finding the URL.
        // No port is needed, and the topic prefix may have several levels.
        accepted("IPv6 and everything",
                 {"--mqtt=mqtts://[::1]", "--mqtt-ca", "ca.pem", "--mqtt-user", "lab",
                  "--mqtt-password-file", "pw", "--mqtt-topic", "lab/rack1/zdroj"});
        // In turn: no scheme, a wrong scheme, no host, a port that is no number, one above 65535,
        // and IPv6 without brackets.
        for (const char* url : {"broker.lab", "http://broker.lab", "mqtt://", "mqtt://host:port",
                                "mqtt://host:65536", "mqtt://::1:1883"})
            refused(url, {"--mqtt", url}, badUrl(url));
        // The missing --mqtt is reported before the missing half of a pair: --mqtt-user alone gets
        // this message, not the one about the name and password.
        for (const char* option : {"mqtt-ca", "mqtt-user", "mqtt-password-file", "mqtt-topic"})
            refused(qPrintable(QStringLiteral("--%1 alone").arg(QString::fromUtf8(option))),
                    {QStringLiteral("--") + QString::fromUtf8(option), "x"}, belongs(option));
        // A CA certificate is used to check the broker's own, which only a TLS connection
        // presents.
        refused("a CA without TLS", {"--mqtt", "mqtt://broker", "--mqtt-ca", "ca.pem"},
                QStringLiteral("--mqtt-ca patří jen k šifrovanému spojení (mqtts://)."));
        refused("a user without a password", {"--mqtt", "mqtt://b", "--mqtt-user", "lab"}, pair);
        refused("a password without a user", {"--mqtt", "mqtt://b", "--mqtt-password-file", "pw"},
                pair);
        // "+" and "#" are wildcards in MQTT and may not stand in a topic one publishes to; topics
        // beginning with "$" are kept for the broker. The last three have an empty level at the
        // start, at the end and in the middle.
        for (const char* prefix : {"lab/+", "lab/#", "$SYS/zdroj", "/lab", "lab/", "lab//zdroj"})
            refused(prefix, {"--mqtt", "mqtt://b", "--mqtt-topic", prefix}, badPrefix(prefix));
    }
    void brokerOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const auto read =
            zdroj::options::readProgramOptions(QStringList{"program"} + arguments, Supply::Real);
        QCOMPARE(read.error, error);
        QCOMPARE(read.options.has_value(), error.isEmpty());
        if (!read.options) return;
        // indexOf() compares whole words, so --mqtt-ca is not mistaken for --mqtt. It gives -1 for
        // the "=" form, which the next check looks for in the first argument only: a row that uses
        // it must put it first.
        const int at = arguments.indexOf(QStringLiteral("--mqtt"));
        QCOMPARE(read.options->mqtt.has_value(),
                 at >= 0 || arguments.value(0).startsWith(QStringLiteral("--mqtt=")));
        if (!read.options->mqtt) return;
        const zdroj::options::MqttOptions& mqtt = *read.options->mqtt;
        QCOMPARE(mqtt.url, at >= 0 ? arguments[at + 1] : arguments[0].mid(7));
        // What is expected comes from the row itself: the word after the option, or nullopt when
        // it was not given. So the checks below also prove that no default is filled in, for
        // example for the topic prefix. at + 1 and i + 1 stay inside the list because only
        // accepted rows get here, and there each option has its value.
        const auto valueOf = [&](const char* option) -> std::optional<QString> {
            const int i = arguments.indexOf(QString::fromUtf8(option));
            return i < 0 ? std::nullopt : std::optional<QString>(arguments[i + 1]);
        };
        QCOMPARE(mqtt.caFile, valueOf("--mqtt-ca"));
        QCOMPARE(mqtt.user, valueOf("--mqtt-user"));
        QCOMPARE(mqtt.passwordFile, valueOf("--mqtt-password-file"));
        QCOMPARE(mqtt.topicPrefix, valueOf("--mqtt-topic"));
    }

    // A window program answers --help and --version before it makes its application.
    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::newRow("nothing") << QStringList{} << false << false;
        QTest::newRow("--help") << QStringList{"--help"} << true << false;
        // Help is found behind other options too, and -h means the same as --help.
        QTest::newRow("-h after options") << QStringList{"--serial", "ZD1", "-h"} << true << false;
        QTest::newRow("--version") << QStringList{"--version"} << false << true;
        // The whole word is "--serial=--help", so the help in it is a value and nobody asked for
        // it.
        QTest::newRow("a serial called --help") << QStringList{"--serial=--help"} << false << false;
        // After "--" these are plain words, as in commandLine, and neither question is answered
        // with yes.
        QTest::newRow("after --") << QStringList{"--", "--help", "--version"} << false << false;
    }
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, help);
        QFETCH(bool, version);
        // Both questions get the raw list with the program's name in front and need no parsed
        // options, so they can be asked before anything else is set up. Each row asks both, which
        // also shows that one is not taken for the other.
        QCOMPARE(zdroj::options::asksForHelp(QStringList{"program"} + arguments), help);
        QCOMPARE(zdroj::options::asksForVersion(QStringList{"program"} + arguments), version);
    }
};

QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "program_options_test.moc"
