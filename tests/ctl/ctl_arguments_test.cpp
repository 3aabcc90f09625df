// zdroj-ctl's command line as a table: what each one exits with, what reaches the wire (nothing
// at all for an error, not even an open), and what it says.
#include <QtTest>

#include "ctl/command_line.h"
#include "tests/ctl/ctl_fixture.h"

using zdroj::test::CtlFixture;
using zdroj::test::startupThen;

// Checks zdroj-ctl's argument handling at two depths. Most tests run a whole command through a
// CtlFixture, whose scripted bridge supplies the reads and records the calls, and then compare the
// exit code, the bytes and both output texts; the others call parseCommandLine or nearestCommand
// directly and look at the value returned. Qt Test fills a table in a slot ending in _data and
// runs the slot of the same name once per row. A fixture is made afresh inside the test, so rows
// share no state, and its reads have to be scripted before run.
class CtlArgumentsTest : public QObject {
    Q_OBJECT

  private slots:
    // The values streamed into a row must follow the order and types of these columns, since Qt
    // Test checks the types only at run time. A plain string literal is stored as a QString read
    // from UTF-8, which is why the Czech texts need no conversion here.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<int>>("bytes");  // on the wire, start-up included
        QTest::addColumn<QString>("says");      // a part of what it writes

        // A typed empty list, as the column needs a QList<int>. Refused commands and the help and
        // version rows expect no bytes at all.
        const QList<int> none;
        // The start-up pair comes first, then one byte for volts in steps of 0.1 and one for
        // amperes in steps of 0.01: 12.3 V and 1.5 A give F1 00 123 150.
        auto setting = [](int voltage, int current) {
            return QList<int>{0xF1, 0x00, voltage, current};
        };
        // The return type is spelled out because a lambda would otherwise return by value, and
        // QTestData cannot be copied.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        // Typed with a point but reported with a comma, and the current is filled up to two
        // decimals: 1.5 comes back as 1,50.
        row("point") << QStringList{"set", "12.3", "1.5"} << 0 << setting(123, 150)
                     << "Nastaveno: 12,3 V, proudová pojistka 1,50 A";
        row("comma") << QStringList{"set", "12,3", "1,5"} << 0 << setting(123, 150) << "12,3 V";
        // Zero is a valid setting and is sent as two zero bytes, not skipped.
        row("zero") << QStringList{"set", "0", "0"} << 0 << setting(0, 0) << "0,0 V";
        // Both upper limits are inclusive: 24.0 V is 240 steps and 2.00 A is 200. One step more is
        // refused in the rows "volts over" and "amperes over".
        row("full scale") << QStringList{"set", "24.0", "2.00"} << 0 << setting(240, 200)
                          << "24,0 V, proudová pojistka 2,00 A";
        row("whole numbers") << QStringList{"set", "24", "2"} << 0 << setting(240, 200) << "24,0";
        row("one step each") << QStringList{"set", "0.1", "0.01"} << 0 << setting(1, 1)
                             << "0,1 V, proudová pojistka 0,01 A";
        row("small current") << QStringList{"set", "5", "0.07"} << 0 << setting(50, 7) << "0,07";
        // Extra decimals are fine while they are zeros: 1.500 V is exactly 15 steps and 0,070 A
        // exactly 7. The value decides, not the number of digits, so 12.34 V is refused further
        // down.
        row("zeros past the step")
            << QStringList{"set", "1.500", "0,070"} << 0 << setting(15, 7) << "1,5 V";
        row("leading zeros") << QStringList{"set", "007.0", "00.50"} << 0 << setting(70, 50)
                             << "7,0 V";
        // off puts the same bytes on the wire as "set 0 0" and reports the voltage in the same
        // way.
        row("off") << QStringList{"off"} << 0 << setting(0, 0) << "0,0 V";
        // Options may follow the command and its values. The simulated supply is expected to get
        // the same bytes as a real one, here 10 and 100.
        row("demo option after the command")
            << QStringList{"set", "1", "1", "--demo"} << 0 << setting(10, 100) << "1,0 V";

        row("help") << QStringList{"--help"} << 0 << none << "Návratové kódy";
        // Help wins over the rest of the line: 99 V is out of range and x is no number, yet the
        // exit code is 0.
        row("help before a command")
            << QStringList{"-h", "set", "99", "x"} << 0 << none << "zdroj-ctl [--demo] PŘÍKAZ";
        // The version is written out in full, so this row has to change together with the
        // program's version.
        row("version") << QStringList{"--version"} << 0 << none << "zdroj-ctl 0.1.0";

        row("volts over") << QStringList{"set", "24.1", "1"} << 2 << none
                          << "Napětí „24.1“ je mimo rozsah 0 až 24,0 V.";
        row("amperes over") << QStringList{"set", "1", "2.01"} << 2 << none
                            << "Proudová pojistka „2.01“ je mimo rozsah 0 až 2,00 A.";
        // Twenty digits do not fit a 64-bit integer. The value must still be reported as out of
        // range, not wrap round to a small voltage or count as no number.
        row("far over") << QStringList{"set", "99999999999999999999", "1"} << 2 << none
                        << "mimo rozsah";
        // 12.34 V would be 123.4 steps. It is refused, not rounded, so that the supply is not set
        // to something other than what was typed.
        row("volts not a step") << QStringList{"set", "12.34", "1"} << 2 << none
                                << "Napětí „12.34“ není násobkem 0,1 V.";
        row("amperes not a step") << QStringList{"set", "1", "0.005"} << 2 << none
                                  << "Proudová pojistka „0.005“ není násobkem 0,01 A.";
        // 0.07 is a good current, as "small current" shows, but less than one step of voltage; the
        // two values have different steps.
        row("volts below a step") << QStringList{"set", "0.07", "1"} << 2 << none
                                  << "není násobkem";
        row("a word") << QStringList{"set", "abc", "1"} << 2 << none << "„abc“ není číslo.";
        // General number parsers read 1e-1 as 0.1. Only digits with one separator count as a
        // number here.
        row("an exponent") << QStringList{"set", "1", "1e-1"} << 2 << none << "není číslo";
        row("two separators") << QStringList{"set", "1.2.3", "1"} << 2 << none << "není číslo";
        // A separator needs digits on both sides; this row and the next leave out one side each.
        row("nothing after the point")
            << QStringList{"set", "12.", "1"} << 2 << none << "není číslo";
        row("nothing before the point")
            << QStringList{"set", ".5", "1"} << 2 << none << "není číslo";
        // An empty argument still takes the place of the voltage, so the complaint is about its
        // form, not about a missing value as in "no values".
        row("empty") << QStringList{"set", "", "1"} << 2 << none << "není číslo";
        row("space") << QStringList{"set", " 1", "1"} << 2 << none << "není číslo";
        // A negative number is a value out of range, not an option.
        row("negative volts") << QStringList{"set", "-1", "0"} << 2 << none
                              << "Napětí „-1“ je mimo rozsah 0 až 24,0 V.";
        row("negative amperes") << QStringList{"set", "1", "-0.5"} << 2 << none
                                << "Proudová pojistka „-0.5“ je mimo rozsah 0 až 2,00 A.";
        // The leading dash does not make this an option, but with no digit before the point it is
        // not a number either, so the form is reported and not the range.
        row("negative fraction") << QStringList{"set", "-.5", "1"} << 2 << none
                                 << "Napětí „-.5“ není číslo.";
        row("negative with a comma") << QStringList{"--demo", "set", "-1,5", "1"} << 2 << none
                                     << "Napětí „-1,5“ je mimo rozsah";
        // The word after --wait is taken as its value even with a dash in front, and then fails
        // the range check.
        row("negative wait") << QStringList{"status", "--wait", "-1"} << 2 << none
                             << "Čekání „-1“ je mimo rozsah";
        // The counterpart of the negative numbers above: a dash followed by a letter is still read
        // as an option.
        row("a dash word is still an option")
            << QStringList{"set", "-x", "1"} << 2 << none << "Neznámá volba: -x";
        row("no values") << QStringList{"set"} << 2 << none << "Chybí napětí";
        row("no current") << QStringList{"set", "12"} << 2 << none << "Chybí proudová pojistka";
        row("a third value") << QStringList{"set", "1", "1", "1"} << 2 << none
                             << "Nadbytečný argument: 1";
        row("off with values") << QStringList{"off", "1"} << 2 << none << "Nadbytečný argument";
        row("no command") << QStringList{} << 2 << none << "Chybí příkaz";
        row("unknown command") << QStringList{"on"} << 2 << none << "Neznámý příkaz: on";
        // The hint in brackets comes from the search that nearestCommand tests on its own below.
        row("a mistyped command") << QStringList{"stauts"} << 2 << none
                                  << "Neznámý příkaz: stauts (nejbližší je status)";
        // One second over the limit that the message states.
        row("wait too long") << QStringList{"status", "--wait", "3601"} << 2 << none
                             << "Čekání „3601“ je mimo rozsah 0 až 3600 s.";
        row("a load without --demo") << QStringList{"--demo-load", "4.7", "status"} << 2 << none
                                     << "--demo-load patří k volbě --demo.";
        // Here --demo is present, so the rule of the row above is met; what is refused is the
        // option on a command that does not take it.
        row("a load for list") << QStringList{"--demo", "--demo-load", "4.7", "list"} << 2 << none
                               << "Příkaz list nemá volbu --demo-load";
        row("unknown option") << QStringList{"status", "--fast"} << 2 << none
                              << "Neznámá volba: --fast";
        row("a typo of an option")
            << QStringList{"--seral", "ZD2", "status"} << 2 << none << "Neznámá volba: --seral";
        // --count is a known option, used with watch and run in other tests, but options are
        // checked against the command they are given to.
        row("option of another command") << QStringList{"set", "1", "1", "--count", "3"} << 2
                                         << none << "Příkaz set nemá volbu --count";
        row("missing value") << QStringList{"watch", "--interval"} << 2 << none
                             << "Volbě --interval chybí hodnota.";
        row("a value to a flag") << QStringList{"--demo=yes", "status"} << 2 << none
                                 << "Volba --demo nebere hodnotu.";
        row("bad wait") << QStringList{"status", "--wait", "soon"} << 2 << none << "není číslo";
        row("zero interval") << QStringList{"watch", "--interval", "0"} << 2 << none
                             << "--interval";
        row("zero count") << QStringList{"watch", "--count", "0"} << 2 << none << "--count";
        // Zero is not a way to switch the watchdog off; the lowest value is 1.
        row("zero watchdog") << QStringList{"serve", "--watchdog", "0"} << 2 << none
                             << "--watchdog chce celý počet sekund od 1 do 3600.";
        row("watchdog over an hour")
            << QStringList{"serve", "--watchdog", "3601"} << 2 << none << "--watchdog chce";
        // 1,5 is a valid number for volts, but the watchdog takes whole seconds only.
        row("watchdog of a fraction")
            << QStringList{"serve", "--watchdog", "1,5"} << 2 << none << "--watchdog chce";
        row("watchdog for set") << QStringList{"set", "1", "1", "--watchdog", "5"} << 2 << none
                                << "--watchdog";
        row("the broker for watch") << QStringList{"watch", "--mqtt", "mqtt://127.0.0.1"} << 2
                                    << none << "Příkaz watch nemá volbu --mqtt";
        // Two options that set does not take; the expected message names --mqtt, the first of
        // them.
        row("the broker's prefix for set")
            << QStringList{"set", "1", "1", "--mqtt", "mqtt://b", "--mqtt-topic", "lab/z"} << 2
            << none << "Příkaz set nemá volbu --mqtt";
        row("unknown format") << QStringList{"watch", "--format", "xml"} << 2 << none
                              << "Neznámý formát: xml";
        // list opens nothing, so it has no supply to pick.
        row("list with a serial") << QStringList{"list", "--serial", "ZD1"} << 2 << none
                                  << "Příkaz list nemá volbu --serial";
        // An empty serial counts as a missing one. Read as "no serial given", it would let the
        // command act on the first supply, since that is what an open without a serial asks for.
        row("empty serial") << QStringList{"--serial", "", "set", "1", "1"} << 2 << none
                            << "Volbě --serial chybí hodnota.";
        row("serial without its value")
            << QStringList{"off", "--serial"} << 2 << none << "Volbě --serial chybí hodnota.";
        // --demo must not be swallowed as the serial. A serial such as -12 is accepted, though, as
        // serialReachesTheOpen shows.
        row("serial followed by a command") << QStringList{"--serial", "--demo", "off"} << 2 << none
                                            << "Volbě --serial chybí hodnota.";
        row("list with an unknown format")
            << QStringList{"list", "--format", "xml"} << 2 << none << "Neznámý formát: xml";
        row("list with a word") << QStringList{"list", "all"} << 2 << none
                                << "Nadbytečný argument: all";
        row("run without a file") << QStringList{"run"} << 2 << none << "Chybí soubor s profilem.";
        row("run with two files") << QStringList{"run", "a.csv", "b.csv"} << 2 << none
                                  << "Nadbytečný argument: b.csv";
        row("run no rounds") << QStringList{"run", "a.csv", "--count", "0"} << 2 << none
                             << "--count chce u run počet kol od 1 do 1000000 nebo inf.";
        // One over the limit; runOptions shows that 1000000 itself is accepted.
        row("run too many rounds") << QStringList{"run", "a.csv", "--count", "1000001"} << 2 << none
                                   << "--count chce u run";
        // The only word accepted for endless rounds is inf; longer spellings are refused.
        row("run rounds in words") << QStringList{"run", "a.csv", "--count", "infinite"} << 2
                                   << none << "--count chce u run";
        row("run with an unknown end") << QStringList{"run", "a.csv", "--end", "zero"} << 2 << none
                                       << "--end chce off nebo hold, ne „zero“.";
        row("run with an unknown trip rule")
            << QStringList{"run", "a.csv", "--on-trip", "ignore"} << 2 << none
            << "--on-trip chce stop nebo continue, ne „ignore“.";
        row("an end for watch") << QStringList{"watch", "--end", "hold"} << 2 << none
                                << "Příkaz watch nemá volbu --end";
        // A service does not serve another service's supply.
        row("serve over --connect") << QStringList{"--connect", "127.0.0.1", "serve"} << 2 << none
                                    << "Příkaz serve nemá volbu --connect";
        row("run with --interval") << QStringList{"run", "a.csv", "--interval", "5"} << 2 << none
                                   << "Příkaz run nemá volbu --interval";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QList<int>, bytes);
        QFETCH(QString, says);
        CtlFixture ctl;
        // mid(2) drops the start-up pair: F1 00 123 150 leaves 123 and 150 as the echoes. For an
        // empty list it gives an empty list.
        ctl.script->reads = startupThen(bytes.mid(2));  // every setting byte echoed

        QCOMPARE(ctl.run(arguments), exitCode);
        QCOMPARE(ctl.written(), bytes);
        // The table holds only the codes 0 and 2, so the other branch is success. The two write to
        // opposite streams, and each branch also checks that the other stream stayed empty.
        if (exitCode == 2) {
            // Stricter than comparing the bytes, because a bridge opened and closed without a
            // write would show up here.
            QVERIFY2(ctl.calls().isEmpty(), qPrintable(ctl.calls().join(", ")));
            QCOMPARE(ctl.output(), QString());
            QVERIFY2(ctl.errors().contains(says), qPrintable(ctl.errors()));
            // Besides its reason, an error has to point the user to the help.
            QVERIFY(ctl.errors().contains("zdroj-ctl --help"));
            // Every line says whose it is, as the other programs' lines do.
            for (const QString& line : ctl.errors().split('\n', Qt::SkipEmptyParts))
                QVERIFY2(line.startsWith("zdroj-ctl: "), qPrintable(line));
        } else {
            QVERIFY2(ctl.output().contains(says), qPrintable(ctl.output()));
            QCOMPARE(ctl.errors(), QString());
        }
    }

    // run's options as the list takes them: one round, the end at 0 V / 0 A and a trip stopping
    // it unless they say otherwise.
    void runOptions_data() {
        QTest::addColumn<QStringList>("options");
        // The column is long long, so the rows need the LL suffix; a plain 1 would be an int and
        // fail the type check.
        QTest::addColumn<long long>("rounds");  // -1: infinite
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("goOn");
        QTest::newRow("defaults") << QStringList{} << 1LL << false << false;
        QTest::newRow("rounds, hold, continue")
            << QStringList{"--count", "1000000", "--end", "hold", "--on-trip", "continue"}
            << 1'000'000LL << true << true;
        // Also covers values joined to the option with an equals sign, where the row above gives
        // them as separate words.
        QTest::newRow("infinite, said as the defaults")
            << QStringList{"--count=inf", "--end=off", "--on-trip=stop"} << -1LL << false << false;
    }
    void runOptions() {
        QFETCH(QStringList, options);
        QFETCH(long long, rounds);
        QFETCH(bool, hold);
        QFETCH(bool, goOn);
        // The parser expects the program's name first, as in argv, so it is put in front of the
        // options.
        const zdroj::ctl::CommandOrError parsed =
            zdroj::ctl::parseCommandLine(QStringList{"zdroj-ctl", "run", "p.csv"} + options);
        // A failed check returns from the test, so the command is not dereferenced below when
        // parsing was refused.
        QVERIFY2(parsed.command, qPrintable(parsed.error));
        QCOMPARE(parsed.command->action, zdroj::ctl::Action::Run);
        QCOMPARE(parsed.command->profile, QString("p.csv"));
        const zdroj::SequenceList& list = parsed.command->sequence;
        // An empty count means endless rounds and is mapped to the table's -1; with no option
        // given the count is 1, not empty.
        QCOMPARE(list.count.value_or(-1), rounds);
        QCOMPARE(list.end == zdroj::SequenceEnd::Hold, hold);
        QCOMPARE(list.onTrip == zdroj::SequenceOnTrip::Continue, goOn);
        QVERIFY(!parsed.command->count);  // watch's lines, not the list's rounds
    }

    // A profile that cannot be read, or has a bad line, is refused before the supply is opened.
    void profileRefused_data() {
        QTest::addColumn<QByteArray>("contents");  // empty: no file at all
        QTest::addColumn<QString>("says");
        // The text starts with the closing quotation mark because the test puts the file's path,
        // known only at run time, in front of it.
        QTest::newRow("no such file") << QByteArray() << "“ nelze přečíst.";
        // Lines count from 1, and the first two are good. The fields are split by semicolons, so
        // 0,1 is a single number: a tenth of a second, below the minimum of 0,25.
        QTest::newRow("a bad line 3") << QByteArray("1;1;1\n2;1;1\n3;1;0,1\n")
                                      << ": řádek 3: Prodleva „0,1“ je mimo rozsah 0,25 až 3600 s.";
    }
    void profileRefused() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, says);
        QTemporaryDir folder;
        const QString path = folder.filePath("profil.csv");
        if (!contents.isEmpty()) {
            // The file object lives only in this block, so its contents are flushed and the file
            // closed before the command reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        CtlFixture ctl;
        QCOMPARE(ctl.run({"--demo", "run", path}), 2);
        QVERIFY2(ctl.calls().isEmpty(), qPrintable(ctl.calls().join(", ")));
        QCOMPARE(ctl.output(), QString());
        QVERIFY2(ctl.errors().startsWith("zdroj-ctl: ") && ctl.errors().contains(path + says),
                 qPrintable(ctl.errors()));
    }

    // --connect's address as --listen reads it, the service's port when none is given.
    void connectAddress_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4 alone") << "127.0.0.1"
                                    << "127.0.0.1:5025";
        // The name is turned into the IPv4 loopback address by the parser, so the text that comes
        // back differs from the one given.
        QTest::newRow("localhost alone") << "localhost"
                                         << "127.0.0.1:5025";
        QTest::newRow("IPv6 alone") << "[::1]"
                                    << "[::1]:5025";
        QTest::newRow("IPv4 with a port") << "192.168.1.7:6000"
                                          << "192.168.1.7:6000";
        // The brackets keep the address's own colons apart from the one before the port.
        QTest::newRow("IPv6 with a port") << "[fe80::1]:7"
                                          << "[fe80::1]:7";
    }
    void connectAddress() {
        QFETCH(QString, given);
        QFETCH(QString, address);
        // The option stands before the command here, and the same address must come out for all
        // four commands. Only parsing is tested, so no service has to be listening.
        for (const QStringList& command : {QStringList{"status"}, QStringList{"watch"},
                                           QStringList{"off"}, QStringList{"run", "a.csv"}}) {
            const zdroj::ctl::CommandOrError parsed = zdroj::ctl::parseCommandLine(
                QStringList{"zdroj-ctl", "--connect", given} + command);
            QVERIFY2(parsed.command, qPrintable(parsed.error));
            QVERIFY(parsed.command->connect);
            // Writing host and port back as one text checks both together, including the brackets
            // of an IPv6 address.
            QCOMPARE(zdroj::options::hostPortText(parsed.command->connect->host,
                                                  parsed.command->connect->port),
                     address);
        }
    }

    // --demo chooses the simulated supply on every command, and only --demo does; its load is
    // --demo-load's.
    void demoOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<double>("load");
        // Without --demo-load the load is 10.0. The echoes are the setting bytes that the scripted
        // supply has to return; status and watch send no setting and need none.
        QTest::newRow("set") << QStringList{"--demo", "set", "1", "1"} << true
                             << QList<int>{10, 100} << 10.0;
        QTest::newRow("off") << QStringList{"off", "--demo"} << true << QList<int>{0, 0} << 10.0;
        QTest::newRow("status") << QStringList{"--demo", "status", "--wait", "0"} << true
                                << QList<int>{} << 10.0;
        QTest::newRow("watch") << QStringList{"--demo", "watch", "--count", "1"} << true
                               << QList<int>{} << 10.0;
        QTest::newRow("watch on a load")
            << QStringList{"--demo", "--demo-load", "4,7", "watch", "--count", "1"} << true
            << QList<int>{} << 4.7;
        QTest::newRow("set on a load") << QStringList{"set", "1", "1", "--demo", "--demo-load=100"}
                                       << true << QList<int>{10, 100} << 100.0;
        // The only row without --demo: the real supply is asked for, and the load keeps its
        // default.
        QTest::newRow("usb") << QStringList{"status", "--wait", "0"} << false << QList<int>{}
                             << 10.0;
    }
    void demoOption() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, demo);
        QFETCH(QList<int>, echoes);
        QFETCH(double, load);
        CtlFixture ctl;
        ctl.script->reads = startupThen(echoes);
        QCOMPARE(ctl.run(arguments), 0);
        QCOMPARE(ctl.demoAsked, demo);
        // QCOMPARE compares doubles with a small tolerance, so a load read from "4,7" need not
        // match 4.7 to the last bit.
        QCOMPARE(ctl.demoLoadAsked, load);
    }

    // --serial reaches the bridge's open on every command that opens the supply, the serial as
    // given (a dash first, case kept); without it the open asks for the first supply.
    void serialReachesTheOpen_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QList<int>>("echoes");
        // The start of the recorded open call. It is a QString so that the serial can be joined on
        // with +; with no serial nothing follows it.
        const QString first = "open Power Supply";
        QTest::newRow("set") << QStringList{"--serial", "ZD1", "set", "1", "1"}
                             << first + " serial ZD1" << QList<int>{10, 100};
        QTest::newRow("off, option last")
            << QStringList{"off", "--serial", "ZD1"} << first + " serial ZD1" << QList<int>{0, 0};
        QTest::newRow("status") << QStringList{"status", "--wait", "0", "--serial=zd1"}
                                << first + " serial zd1" << QList<int>{};
        QTest::newRow("watch") << QStringList{"--serial", "-12", "watch", "--count", "1"}
                               << first + " serial -12" << QList<int>{};
        QTest::newRow("no serial") << QStringList{"status", "--wait", "0"} << first << QList<int>{};
    }
    void serialReachesTheOpen() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, open);
        QFETCH(QList<int>, echoes);
        CtlFixture ctl;
        ctl.script->reads = startupThen(echoes);
        QCOMPARE(ctl.run(arguments), 0);
        // Must come before first(), which may not be called on an empty list.
        QVERIFY(!ctl.calls().isEmpty());
        QCOMPARE(ctl.calls().first(), open);
        // The supply is opened once only; a second open with the same text would fail here.
        QCOMPARE(ctl.calls().count(open), 1);
    }

    // A mistyped command gets the nearest one, a word far from every command none.
    void nearestCommand_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("nearest");  // empty: none
        QTest::newRow("two letters swapped") << "stauts"
                                             << "status";
        QTest::newRow("swapped in a short word") << "lsit"
                                                 << "list";
        QTest::newRow("a letter short") << "serv"
                                        << "serve";
        QTest::newRow("a letter more") << "whatch"
                                       << "watch";
        QTest::newRow("in capitals") << "STATUS"
                                     << "status";
        // "on" is two changes away from "off" and from "run". In so short a word that is too far
        // for a suggestion.
        QTest::newRow("two slips in a short word") << "on"
                                                   << "";
        QTest::newRow("far from all") << "frobnicate"
                                      << "";
    }
    void nearestCommand() {
        QFETCH(QString, word);
        QFETCH(QString, nearest);
        // No suggestion comes back as an empty optional, which is turned into the empty text used
        // in the table.
        QCOMPARE(zdroj::ctl::nearestCommand(word).value_or(QString()), nearest);
    }

    // The help names every exit code a script may see, with what each one means.
    void helpListsExitCodes() {
        CtlFixture ctl;
        QCOMPARE(ctl.run({"--help"}), 0);
        const QString help = ctl.output();
        // Number, spacing and wording are matched as one piece, so a change to the layout of the
        // help's list breaks this test too.
        for (const char* line : {"0  hotovo", "1  chyba zdroje", "2  chybný příkazový řádek",
                                 "3  pojistka vypadla", "4  zdroj je připojený"})
            QVERIFY2(help.contains(QString::fromUtf8(line)), line);
        // A lost supply is looked for by its words alone, without tying them to a code.
        QVERIFY(help.contains("zdroj ztracen"));
    }
};

// Makes a main with a QCoreApplication, so the test needs no display. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CtlArgumentsTest)
#include "ctl_arguments_test.moc"
