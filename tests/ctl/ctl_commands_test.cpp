// zdroj-ctl's commands against scripted and faulty bridges: the calls, bytes and waits as the
// window makes them, the exit codes, and watch's output read back as CSV and JSON.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cerrno>
#include <csignal>

#include "ctl/output_format.h"
#include "platform/closing_signals.h"
#include "tests/ctl/ctl_fixture.h"

using zdroj::protocol::kCtsFuseTripped;
using zdroj::protocol::kDsrValuesWaiting;
using zdroj::test::CtlFixture;
using zdroj::test::FaultLog;
using zdroj::test::kStartupCalls;
using zdroj::test::startupThen;

namespace {

// One line of watch's output, read back whatever the format.
struct Row {
    QDateTime time;
    bool tripped = false;
    QString volts;  // empty while the supply has reported no values
    QString amperes;
};

QList<Row> parseCsv(const QString& output) {
    QStringList lines = output.split('\n');
    if (lines.first() != "time,fuse_tripped,voltage_v,current_limit_a") return {};
    lines.removeFirst();
    if (lines.takeLast() != QString()) return {};  // the last line ends in a newline
    QList<Row> rows;
    for (const QString& line : lines) {
        const QStringList fields = line.split(',');
        if (fields.size() != 4 || (fields[1] != "0" && fields[1] != "1")) return {};
        rows.append({QDateTime::fromString(fields[0], Qt::ISODateWithMs), fields[1] == "1",
                     fields[2], fields[3]});
    }
    return rows;
}

QList<Row> parseJson(const QString& output) {
    QStringList lines = output.split('\n');
    if (lines.takeLast() != QString()) return {};
    QList<Row> rows;
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
        const QJsonObject object = document.object();
        if (object.keys() != QStringList{"current_limit_a", "fuse_tripped", "time", "voltage_v"})
            return {};
        auto number = [&](const char* key) {
            // The digits as written, so that 1.50 stays 1.50.
            const qsizetype at = line.indexOf(QString("\"%1\":").arg(key)) + qstrlen(key) + 3;
            const QString rest = line.mid(at);
            const QString text = rest.left(rest.indexOf(QRegularExpression("[,}]")));
            return object[key].isNull() ? QString() : text;
        };
        rows.append({QDateTime::fromString(object["time"].toString(), Qt::ISODateWithMs),
                     object["fuse_tripped"].toBool(), number("voltage_v"),
                     number("current_limit_a")});
    }
    return rows;
}

QString volts(int code) { return QString("%1.%2").arg(code / 10).arg(code % 10); }
QString amperes(int code) {
    return QString("%1.%2").arg(code / 100).arg(code % 100, 2, 10, QChar('0'));
}

// What watch should have written, worked out from the faulty bridge's log alone: each answered
// poll gives the fuse; on DSR the values are the two bytes read after that poll, taken only
// when both came (the link may also read none, while leftovers of a bad exchange may wait).
QList<Row> expectedRows(const FaultLog& log) {
    QList<Row> rows;
    Row state;
    bool first = true;
    for (std::size_t poll = 0; poll < log.polls.size(); ++poll) {
        const std::optional<std::uint16_t>& status = log.polls[poll].status;
        if (!status) continue;
        Row next = state;
        next.tripped = zdroj::protocol::fuseTripped(*status);
        std::vector<std::optional<std::uint8_t>> after;
        for (const zdroj::test::Read& read : log.reads)
            if (read.readAfterPolls == poll + 1) after.push_back(read.byte);
        if (zdroj::protocol::valuesWaiting(*status) && after.size() == 2 && after[0] && after[1]) {
            next.volts = volts(*after[0]);
            next.amperes = amperes(*after[1]);
        }
        if (first || next.tripped != state.tripped || next.volts != state.volts ||
            next.amperes != state.amperes)
            rows.append(next);
        first = false;
        state = next;
    }
    return rows;
}

// Standard output whose reader goes away after `room` characters, as `| head -c` makes it: every
// write past them fails, as a write to a closed pipe does once SIGPIPE is ignored.
// An output with room for `room` bytes, past which every write fails with `error` in errno.
class ClosingPipe : public std::streambuf {
  public:
    explicit ClosingPipe(std::size_t room, int error = EPIPE) : room_(room), error_(error) {}
    std::string taken;

  protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (taken.size() >= room_) {
            errno = error_;
            return traits_type::eof();
        }
        taken.push_back(static_cast<char>(c));
        return c;
    }

  private:
    std::size_t room_;
    int error_;
};

// A bench for list: two supplies with serials (one held elsewhere), one without, one closed to
// this user, one that fails, the adapter and a device whose strings need CSV's quotes.
std::vector<zdroj::FoundDevice> bench() {
    using enum zdroj::DeviceAccess;
    auto device = [](int address, std::optional<std::string> product,
                     std::optional<std::string> serial, zdroj::DeviceAccess access) {
        zdroj::FoundDevice found;
        found.vendorId = 0x0403;
        found.productId = address == 7 ? 0x6014 : 0x6001;
        found.bus = 1;
        found.address = address;
        found.product = std::move(product);
        found.serial = std::move(serial);
        found.access = access;
        if (access == Failed) found.detail = "LIBUSB_ERROR_IO";
        return found;
    };
    return {device(2, "FT232R USB UART", "A10K1234", NotTried),
            device(3, "Power Supply", "ZD1", Available),
            device(4, "Power Supply", std::nullopt, Available),
            device(5, "Power Supply", "ZD2", InUse),
            device(6, "Power Supply", "ZD3", NoPermission),
            device(7, "Power Supply", "ZD4", Failed),
            device(8, "Power, \"Supply\"", "X,1", NotTried)};
}

}  // namespace

class CtlCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    // set opens as the window does and sends the setting as "Nastavit" does: both bytes always,
    // 100 ms after each, exit 1 unless both echoes match; the bridge is closed once.
    void set_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("echoed") << QList<int>{0x7B, 0x96} << 0 << "";
        QTest::newRow("wrong voltage echo")
            << QList<int>{0x7A, 0x96} << 1 << "zdroj-ctl: Chyba komunikace\n";
        QTest::newRow("wrong current echo")
            << QList<int>{0x7B, 0x00} << 1 << "zdroj-ctl: Chyba komunikace\n";
        QTest::newRow("no echo") << QList<int>{-1, -1} << 1 << "zdroj-ctl: Chyba komunikace\n";
        QTest::newRow("current echo missing")
            << QList<int>{0x7B, -1} << 1 << "zdroj-ctl: Chyba komunikace\n";
    }
    void set() {
        QFETCH(QList<int>, echoes);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        CtlFixture ctl;
        ctl.script->reads = startupThen(echoes);

        QCOMPARE(ctl.run({"set", "12,3", "1.5"}), exitCode);
        // The window's exchange: what came before each byte dropped, and a failed one's leftovers.
        QStringList exchange{"discard", "write 0x7B", "sleep 100", "read",
                             "discard", "write 0x96", "sleep 100", "read"};
        if (exitCode != 0) exchange << "discard";
        QCOMPARE(ctl.calls(), (kStartupCalls + exchange + QStringList{"close"}));
        QCOMPARE(ctl.script->closes, 1);
        QCOMPARE(ctl.errors(), error);
        QCOMPARE(ctl.output().isEmpty(), exitCode != 0);
    }

    // No supply opened: nothing but the open is tried, the cause in the user's words, the link's
    // reasons below it, and exit 4 only when another program holds the supply.
    void noSupply_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("access");  // -1: no FTDI device at all
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        const QString notConnected = QString::fromUtf8("zdroj-ctl: PC není spojené se zdrojem!!!");
        for (const char* command : {"set", "status", "watch"}) {
            QStringList arguments{command};
            if (arguments.front() == "set")
                arguments << "1"
                          << "1";
            QTest::newRow(command) << arguments << -1 << 1 << notConnected
                                   << QString::fromUtf8("není připojené žádné zařízení FTDI");
        }
        QTest::newRow("in use") << QStringList{"off"} << int(zdroj::DeviceAccess::InUse) << 4
                                << QString::fromUtf8(
                                       "zdroj-ctl: Zdroj je připojený, ale používá ho jiný "
                                       "program (třeba okno zdroj).")
                                << QString::fromUtf8("používá ho jiný program");
        QTest::newRow("no permission")
            << QStringList{"off"} << int(zdroj::DeviceAccess::NoPermission) << 1 << notConnected
            << QString::fromUtf8("chybí oprávnění k /dev/bus/usb/001/007");
    }
    void noSupply() {
        QFETCH(QStringList, arguments);
        QFETCH(int, access);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        CtlFixture ctl;
        ctl.script->opens = false;
        if (access >= 0) {
            zdroj::FoundDevice supply;
            supply.vendorId = 0x0403;
            supply.productId = 0x6001;
            supply.bus = 1;
            supply.address = 7;
            supply.product = "Power Supply";
            supply.access = zdroj::DeviceAccess(access);
            ctl.script->devicesFound = {supply};
        }
        QCOMPARE(ctl.run(arguments), exitCode);
        QCOMPARE(ctl.calls(), QStringList{"open Power Supply"});
        const QStringList errors = ctl.errors().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(errors.size() >= 2, qPrintable(ctl.errors()));
        QCOMPARE(errors[0], message);
        for (const QString& line : errors.mid(1)) QVERIFY(line.startsWith("zdroj-ctl: "));
        QVERIFY2(errors.last().contains(reason), qPrintable(ctl.errors()));
        QCOMPARE(ctl.output(), QString());
    }

    // --serial asked for a supply that is not there: the line naming the serial and the supplies
    // that are, also when there are none; a supply with that serial that cannot be had is told
    // by its own cause instead.
    void serialNotThere_data() {
        QTest::addColumn<QList<int>>("devices");  // what the open looked at
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");  // the last line; empty: no line names the serial
        using enum zdroj::DeviceAccess;
        const QString none = QString::fromUtf8(
            "zdroj-ctl: zdroj se sériovým číslem „ZD9“ není připojený; žádný jiný zdroj také ne");
        QTest::newRow("no FTDI device") << QList<int>{} << 1 << none;
        QTest::newRow("the adapter alone") << QList<int>{int(NotTried)} << 1 << none;
        QTest::newRow("other supplies")
            << QList<int>{int(NotTried), int(NotChosen), int(NotChosen)} << 1
            << QString::fromUtf8(
                   "zdroj-ctl: zdroj se sériovým číslem „ZD9“ není připojený; "
                   "připojené zdroje: „ZD1“, bez sériového čísla");
        QTest::newRow("its supply held elsewhere") << QList<int>{int(InUse)} << 4 << QString();
        QTest::newRow("its supply closed") << QList<int>{int(NoPermission)} << 1 << QString();
    }
    void serialNotThere() {
        QFETCH(QList<int>, devices);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        CtlFixture ctl;
        ctl.script->opens = false;
        for (int access : devices) {
            zdroj::FoundDevice found = bench()[ctl.script->devicesFound.size()];
            found.access = zdroj::DeviceAccess(access);
            // The one held or closed carries the serial asked for.
            if (found.access == zdroj::DeviceAccess::InUse ||
                found.access == zdroj::DeviceAccess::NoPermission) {
                found.product = "Power Supply";
                found.serial = "ZD9";
            }
            ctl.script->devicesFound.push_back(found);
        }
        QCOMPARE(ctl.run({"--serial", "ZD9", "status"}), exitCode);
        QCOMPARE(ctl.calls(), QStringList{"open Power Supply serial ZD9"});
        const QStringList errors = ctl.errors().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!errors.isEmpty(), qPrintable(ctl.errors()));
        if (line.isEmpty())
            QVERIFY2(!ctl.errors().contains(QString::fromUtf8("sériovým číslem")),
                     qPrintable(ctl.errors()));
        else
            QCOMPARE(errors.last(), line);
    }

    // On a bridge that never misbehaves the exchange takes the window's 300 ms (100 before the
    // start-up, 100 after each setting byte); on one that alters every reply, exit 1.
    void setOnFaultyBridge() {
        CtlFixture good;
        good.faults = std::make_shared<FaultLog>();
        QCOMPARE(good.run({"set", "24", "2"}), 0);
        QCOMPARE(good.faults->written, (std::vector<std::uint8_t>{0xF1, 0x00, 0xF0, 0xC8}));
        QCOMPARE(good.faults->clock.now, std::chrono::milliseconds(300));
        QCOMPARE(good.faults->closes, 1);

        CtlFixture bad;
        bad.faults = std::make_shared<FaultLog>();
        bad.rates.wrongByte = 1000;
        QCOMPARE(bad.run({"off"}), 1);
        QCOMPARE(bad.faults->written, (std::vector<std::uint8_t>{0xF1, 0x00, 0x00, 0x00}));
        QCOMPARE(bad.errors(), QString("zdroj-ctl: Chyba komunikace\n"));
        QCOMPARE(bad.faults->closes, 1);
    }

    // A cable pulled during set or status is told as the loss it is, not as a bad echo.
    void pulledCableIsToldAsALoss_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::size_t>("pullAfterWrites");
        QTest::newRow("set") << QStringList{"set", "12", "1"} << std::size_t(3);
        QTest::newRow("status") << QStringList{"status", "--wait", "5"} << std::size_t(2);
    }
    void pulledCableIsToldAsALoss() {
        QFETCH(QStringList, arguments);
        QFETCH(std::size_t, pullAfterWrites);
        CtlFixture ctl;
        ctl.faults = std::make_shared<FaultLog>();
        ctl.rates.goneTold = 1000;
        ctl.faults->pullAfterWrites = pullAfterWrites;
        QCOMPARE(ctl.run(arguments), 1);
        const QStringList errors = ctl.errors().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0], QString::fromUtf8("zdroj-ctl: PC není spojené se zdrojem!!!"));
        QVERIFY2(errors[1].contains(QString::fromUtf8("zmizel")), qPrintable(errors[1]));
        // status gives up at the loss rather than polling out its wait
        QVERIFY2(ctl.faults->clock.now < std::chrono::seconds(1),
                 qPrintable(QString::number(ctl.faults->clock.now.count())));
        QCOMPARE(ctl.faults->closes, 1);
    }

    // status polls every 100 ms until the supply offers its values or the wait is over.
    void status_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<int>>("statuses");  // -1: the poll is not answered
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("polls");  // the calls after the start-up
        QTest::addColumn<QString>("output");
        QTest::newRow("values at the second poll")
            << QStringList{"status"} << QList<int>{0x00, 0x20} << 0
            << QStringList{"status", "pause 100", "status", "read", "read", "close"}
            << "2024-05-01 21:00:00.200  pojistka drží  napětí 12,3 V  proudová pojistka 1,50 A\n";
        QTest::newRow("tripped, no wait")
            << QStringList{"status", "--wait", "0"} << QList<int>{0x10} << 0
            << QStringList{"status", "close"}
            << "2024-05-01 21:00:00.100  pojistka VYPADLA  skutečné hodnoty zatím nehlášeny\n";
        QTest::newRow("no values within the wait")
            << QStringList{"status", "--wait", "0,25"} << QList<int>{} << 0
            << QStringList{"status", "pause 100", "status", "pause 100",
                           "status", "pause 50",  "status", "close"}
            << "2024-05-01 21:00:00.350  pojistka drží  skutečné hodnoty zatím nehlášeny\n";
        QTest::newRow("answered late")
            << QStringList{"status", "--wait", "0.1", "--format", "json"} << QList<int>{-1, 0x10}
            << 0 << QStringList{"status", "pause 100", "status", "close"}
            << "{\"time\":\"2024-05-01T21:00:00.200+02:00\",\"fuse_tripped\":true,"
               "\"voltage_v\":null,\"current_limit_a\":null}\n";
        QTest::newRow("csv") << QStringList{"status", "--format", "csv"} << QList<int>{0x30} << 0
                             << QStringList{"status", "read", "read", "close"}
                             << "time,fuse_tripped,voltage_v,current_limit_a\n"
                                "2024-05-01T21:00:00.100+02:00,1,12.3,1.50\n";
        QTest::newRow("never answered")
            << QStringList{"status", "--wait", "0.2"} << QList<int>{-1, -1, -1, -1} << 1
            << QStringList{"status", "pause 100", "status", "pause 100", "status", "close"} << "";
    }
    void status() {
        QFETCH(QStringList, arguments);
        QFETCH(QList<int>, statuses);
        QFETCH(int, exitCode);
        QFETCH(QStringList, polls);
        QFETCH(QString, output);
        CtlFixture ctl;
        ctl.script->reads = startupThen({0x7B, 0x96});
        for (int status : statuses)
            ctl.script->statuses.push_back(status < 0 ? std::nullopt
                                                      : std::optional<std::uint16_t>(status));
        if (!statuses.isEmpty() && statuses.last() < 0) ctl.script->idleStatus = std::nullopt;

        QCOMPARE(ctl.run(arguments), exitCode);
        QCOMPARE(ctl.calls(), kStartupCalls + polls);
        QCOMPARE(ctl.output(), output);
        QCOMPARE(ctl.errors(),
                 exitCode == 0 ? QString() : QString("zdroj-ctl: Chyba komunikace\n"));
    }

    // watch polls like the window's timer and writes a line only when something changed.
    void watchPollsLikeTheWindow() {
        CtlFixture ctl;
        ctl.script->reads = startupThen({0x7B, 0x96, 0x00, 0x96, 0x00});
        // quiet, DSR, same again (nothing new), unanswered, tripped with values, one byte only
        for (std::uint16_t status : {0x00, 0x20, 0x00}) ctl.script->statuses.push_back(status);
        ctl.script->statuses.push_back(std::nullopt);
        ctl.script->statuses.push_back(0x30);
        ctl.script->statuses.push_back(0x20);
        ctl.script->idleStatus = 0x00;

        QCOMPARE(ctl.run({"watch", "--count", "4", "--format", "csv"}), 0);
        QCOMPARE(ctl.calls(),
                 (kStartupCalls + QStringList{"status", "pause 100", "status", "read", "read",
                                              "pause 100", "status", "pause 100", "status",
                                              "pause 100", "status", "read", "read", "pause 100",
                                              // half a pair is dropped with the rest
                                              "status", "read", "read", "discard", "close"}));
        QCOMPARE(ctl.output(), QString("time,fuse_tripped,voltage_v,current_limit_a\n"
                                       "2024-05-01T21:00:00.100+02:00,0,,\n"
                                       "2024-05-01T21:00:00.200+02:00,0,12.3,1.50\n"
                                       "2024-05-01T21:00:00.500+02:00,1,0.0,1.50\n"
                                       "2024-05-01T21:00:00.600+02:00,0,0.0,1.50\n"));
        QCOMPARE(ctl.script->closes, 1);
    }

    // An output that cannot take a line ends the command at that write, with the bridge closed
    // once and no poll after it: with exit 0 as after Ctrl+C when its reader went away
    // (watch | head -1), with 5 and the reason on standard error for any other failure.
    void closedOutputEndsTheCommand_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("readerGone");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        const QStringList csv{"watch", "--format", "csv"};
        const QStringList status{"status", "--wait", "0"};
        QTest::newRow("watch, gone after the header") << csv << 44 << 1 << true << EPIPE << 0 << "";
        QTest::newRow("watch, gone after a line")
            << csv << 44 + 34 << 2 << true << EPIPE << 0 << "";
        QTest::newRow("watch, gone at once")
            << QStringList{"watch"} << 0 << 1 << true << EPIPE << 0 << "";
        QTest::newRow("status, gone") << status << 0 << 1 << true << EPIPE << 0 << "";
        QTest::newRow("watch, disk full after a line")
            << csv << 44 + 34 << 2 << false << ENOSPC << 5
            << "zdroj-ctl: výstup nelze zapsat: na disku není místo\n";
        QTest::newRow("watch, closed output")
            << QStringList{"watch"} << 0 << 1 << false << EBADF << 5
            << "zdroj-ctl: výstup nelze zapsat: výstup je zavřený\n";
        QTest::newRow("status, disk full")
            << status << 0 << 1 << false << ENOSPC << 5
            << "zdroj-ctl: výstup nelze zapsat: na disku není místo\n";
        QTest::newRow("set, disk full")
            << QStringList{"set", "1", "1"} << 0 << 0 << false << ENOSPC << 5
            << "zdroj-ctl: výstup nelze zapsat: na disku není místo\n";
    }
    void closedOutputEndsTheCommand() {
        QFETCH(QStringList, arguments);
        QFETCH(int, room);
        QFETCH(int, polls);
        QFETCH(bool, readerGone);
        QFETCH(int, error);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        CtlFixture ctl;
        ctl.script->idleStatus = std::nullopt;
        // Every poll tells something new, so each one writes a line.
        ctl.script->statuses = {0x00, 0x10, 0x00, 0x10, 0x00, 0x10};
        ctl.script->reads = zdroj::test::startupThen({10, 100});
        ClosingPipe pipe(static_cast<std::size_t>(room), error);
        std::ostream out(&pipe);
        ctl.environment.out = &out;
        ctl.environment.readerGone = [&] { return readerGone; };
        QCOMPARE(ctl.run(arguments), exitCode);
        QCOMPARE(ctl.calls().count("status"), polls);
        QCOMPARE(ctl.calls().last(), QString("close"));
        QCOMPARE(ctl.script->closes, 1);
        QCOMPARE(ctl.errors(), says);
    }

    // run's output that cannot take a step's line stops the list there with the end state sent
    // before the bridge closes: exit 0 for a reader gone, 5 and the reason for a full disk.
    void runStopsAtAClosedOutput_data() {
        QTest::addColumn<bool>("readerGone");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("reader gone") << true << EPIPE << 0 << "";
        QTest::newRow("disk full")
            << false << ENOSPC << 5 << "zdroj-ctl: výstup nelze zapsat: na disku není místo\n";
    }
    void runStopsAtAClosedOutput() {
        QFETCH(bool, readerGone);
        QFETCH(int, error);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir folder;
        QFile profile(folder.filePath("profil.csv"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("1,1,1\n2,1,1\n");
        profile.close();
        CtlFixture ctl;
        ctl.script->reads = zdroj::test::startupThen({10, 100, 20, 100, 0, 0});
        ClosingPipe pipe(0, error);
        std::ostream out(&pipe);
        ctl.environment.out = &out;
        ctl.environment.readerGone = [&] { return readerGone; };
        QCOMPARE(ctl.run({"run", profile.fileName()}), exitCode);
        // The first step, then the end state; never the second step.
        QCOMPARE(ctl.written(), (QList<int>{0xF1, 0x00, 10, 100, 0, 0}));
        QCOMPARE(ctl.calls().last(), QString("close"));
        QCOMPARE(ctl.errors(), says);
    }

    // The next poll comes one interval after the last one began, at once when that one took
    // longer, as the window's timer does.
    void watchIntervalCountsFromEachPoll() {
        CtlFixture ctl;
        ctl.script->statuses = {0x00, 0x10, 0x00, 0x10, 0x00};
        using std::chrono::milliseconds;
        ctl.statusDurations = {milliseconds(30), milliseconds(249), milliseconds(250),
                               milliseconds(400), milliseconds(0)};
        QCOMPARE(ctl.run({"watch", "--interval", "250", "--count", "5"}), 0);
        QCOMPARE(ctl.calls(),
                 (kStartupCalls + QStringList{"status", "pause 220", "status", "pause 1", "status",
                                              "status", "status", "close"}));
    }

    // Over a supply that trips, recovers, offers values and flickers, what watch writes is what
    // the bridge said, read back from both machine formats.
    void watchOutputParsesBack_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<std::uint32_t>("seed");
        for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
            QTest::addRow("csv %u", seed) << "csv" << seed;
            QTest::addRow("json %u", seed) << "json" << seed;
        }
    }
    void watchOutputParsesBack() {
        QFETCH(QString, format);
        QFETCH(std::uint32_t, seed);
        CtlFixture ctl;
        ctl.faults = std::make_shared<FaultLog>();
        ctl.seed = seed;
        ctl.rates.valuesOffered = 150;
        ctl.rates.fuseToggles = 100;
        ctl.rates.flicker = 50;
        ctl.rates.spuriousDsr = 50;
        ctl.rates.byteNeverComes = 50;
        ctl.rates.callFails = 50;
        ctl.rates.writeStalls = 100;

        QCOMPARE(ctl.run({"watch", "--count", "40", "--format", format}), 0);
        const QList<Row> rows = format == "csv" ? parseCsv(ctl.output()) : parseJson(ctl.output());
        const QList<Row> expected = expectedRows(*ctl.faults);
        QCOMPARE(rows.size(), 40);
        QCOMPARE(expected.size(), 40);
        for (int i = 0; i < rows.size(); ++i) {
            QVERIFY2(rows[i].time.isValid(), qPrintable(QString::number(i)));
            QCOMPARE(rows[i].time.offsetFromUtc(), 7200);
            if (i > 0) QVERIFY(rows[i - 1].time <= rows[i].time);
            QCOMPARE(rows[i].tripped, expected[i].tripped);
            QCOMPARE(rows[i].volts, expected[i].volts);
            QCOMPARE(rows[i].amperes, expected[i].amperes);
        }
        QCOMPARE(ctl.faults->closes, 1);
    }

    // --exit-on-trip: exit 3 at the first poll that sees the fuse tripped, after its line.
    void exitOnTrip_data() {
        QTest::addColumn<bool>("exitOnTrip");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("polls");
        QTest::newRow("asked") << true << 3 << 3;
        QTest::newRow("not asked") << false << 0 << 4;  // goes on to its count of lines
    }
    void exitOnTrip() {
        QFETCH(bool, exitOnTrip);
        QFETCH(int, exitCode);
        QFETCH(int, polls);
        CtlFixture ctl;
        for (std::uint16_t status : {0x00, 0x00, 0x10, 0x00, 0x10})
            ctl.script->statuses.push_back(status);
        QStringList arguments{"watch", "--count", "3"};
        if (exitOnTrip) arguments << "--exit-on-trip";

        QCOMPARE(ctl.run(arguments), exitCode);
        QCOMPARE(ctl.calls().count("status"), polls);
        const QStringList lines = ctl.output().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), exitOnTrip ? 2 : 3);
        QVERIFY(lines[1].contains("pojistka VYPADLA"));
        QCOMPARE(ctl.errors(), exitOnTrip ? QString("zdroj-ctl: Pojistka vypadla.\n") : QString());
        QCOMPARE(ctl.script->closes, 1);
    }

    // A pulled cable ends watch with exit 1 and the window's words for it, its lines written
    // whole: at once when the bridge says the device is gone, after a second of unanswered polls
    // when it only fails.
    void lostSupplyEndsWatch_data() {
        QTest::addColumn<bool>("goneTold");
        QTest::addColumn<QString>("how");
        QTest::newRow("device gone") << true << "jeho USB převodník zmizel";
        QTest::newRow("polls unanswered") << false << "1 s neodpověděl";
    }
    void lostSupplyEndsWatch() {
        QFETCH(bool, goneTold);
        QFETCH(QString, how);
        CtlFixture ctl;
        ctl.faults = std::make_shared<FaultLog>();
        ctl.rates.goneTold = goneTold ? 1000 : 0;
        int pauses = 0;
        const auto after = ctl.environment.after;
        ctl.environment.after = [&, after](QObject* context, std::chrono::milliseconds duration,
                                           std::function<void()> then) {
            after(context, duration, std::move(then));
            if (++pauses == 3) ctl.faults->pullCable = true;
        };

        QCOMPARE(ctl.run({"watch", "--format", "json"}), 1);
        QCOMPARE(parseJson(ctl.output()).size(), 1);  // the quiet supply's first poll
        const QStringList errors = ctl.errors().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0], QString::fromUtf8("zdroj-ctl: PC není spojené se zdrojem!!!"));
        QVERIFY2(errors[1].startsWith("zdroj-ctl: ") && errors[1].contains(how),
                 qPrintable(errors[1]));
        // Lost at the first failed poll, or once the failed polls span a second.
        const std::size_t polls = ctl.faults->polls.size();
        if (goneTold)
            QCOMPARE(polls, std::size_t(4));
        else
            QVERIFY2(polls >= 13 && polls <= 15, qPrintable(QString::number(polls)));
        QCOMPARE(ctl.faults->closes, 1);
    }

    // SIGINT, SIGTERM and SIGHUP, delivered to the process in the middle of a watch, end it with
    // exit 0, the bridge closed once and every line whole.
    void signalEndsWatch_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signalEndsWatch() {
        QFETCH(int, signal);
        zdroj::platform::ClosingSignals closingSignals;
        CtlFixture ctl;
        ctl.environment.started = [&] { closingSignals.started(); };
        ctl.script->idleStatus = std::nullopt;
        ctl.script->statuses = {0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10};
        int pauses = 0;
        ctl.environment.stopRequested = [&] { return closingSignals.requested(); };
        ctl.environment.after = [&](QObject* context, std::chrono::milliseconds duration,
                                    std::function<void()> then) {
            ctl.wait("pause", duration);
            if (++pauses == 5) std::raise(signal);
            QTimer::singleShot(0, context, std::move(then));
        };
        QCOMPARE(ctl.run({"watch", "--format", "csv"}), 0);
        QCOMPARE(ctl.calls().count("status"), 5);
        QCOMPARE(ctl.calls().last(), QString("close"));
        QCOMPARE(ctl.script->closes, 1);
        const QList<Row> rows = parseCsv(ctl.output());
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.last().tripped, false);
    }

    // list: one line per device in each format, with whether it can be had or why not; it only
    // surveys: no open, no byte, no close.
    void listTellsEachDevice_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("output");
        QTest::newRow("text")
            << "text"
            << QString::fromUtf8(
                   "0403:6001  sběrnice 001, číslo 002  produkt \"FT232R USB UART\"  sériové číslo "
                   "„A10K1234“  nelze použít: popis produktu není \"Power Supply\"\n"
                   "0403:6001  sběrnice 001, číslo 003  produkt \"Power Supply\"  sériové číslo "
                   "„ZD1“  lze použít\n"
                   "0403:6001  sběrnice 001, číslo 004  produkt \"Power Supply\"  bez sériového "
                   "čísla  lze použít\n"
                   "0403:6001  sběrnice 001, číslo 005  produkt \"Power Supply\"  sériové číslo "
                   "„ZD2“  nelze použít: používá ho jiný program\n"
                   "0403:6001  sběrnice 001, číslo 006  produkt \"Power Supply\"  sériové číslo "
                   "„ZD3“  nelze použít: chybí oprávnění k /dev/bus/usb/001/006\n"
                   "0403:6014  sběrnice 001, číslo 007  produkt \"Power Supply\"  sériové číslo "
                   "„ZD4“  nelze použít: přístup k němu selhal (LIBUSB_ERROR_IO)\n"
                   "0403:6001  sběrnice 001, číslo 008  produkt \"Power, \"Supply\"\"  sériové "
                   "číslo „X,1“  nelze použít: popis produktu není \"Power Supply\"\n");
        QTest::newRow("csv") << "csv"
                             << "vendor_product,bus,device,product,serial,usable,reason\n"
                                "0403:6001,1,2,FT232R USB UART,A10K1234,0,other-product\n"
                                "0403:6001,1,3,Power Supply,ZD1,1,\n"
                                "0403:6001,1,4,Power Supply,,1,\n"
                                "0403:6001,1,5,Power Supply,ZD2,0,in-use\n"
                                "0403:6001,1,6,Power Supply,ZD3,0,no-permission\n"
                                "0403:6014,1,7,Power Supply,ZD4,0,failed\n"
                                "0403:6001,1,8,\"Power, \"\"Supply\"\"\",\"X,1\",0,other-product\n";
        // The keys in the order the help lists them, the strings escaped.
        QTest::newRow("json")
            << "json"
            << "[{\"vendor_product\":\"0403:6001\",\"bus\":1,\"device\":2,\"product\":\"FT232R USB "
               "UART\",\"serial\":\"A10K1234\",\"usable\":false,\"reason\":\"other-product\"},"
               "{\"vendor_product\":\"0403:6001\",\"bus\":1,\"device\":3,\"product\":\"Power "
               "Supply\",\"serial\":\"ZD1\",\"usable\":true,\"reason\":null},"
               "{\"vendor_product\":\"0403:6001\",\"bus\":1,\"device\":4,\"product\":\"Power "
               "Supply\",\"serial\":null,\"usable\":true,\"reason\":null},"
               "{\"vendor_product\":\"0403:6001\",\"bus\":1,\"device\":5,\"product\":\"Power "
               "Supply\",\"serial\":\"ZD2\",\"usable\":false,\"reason\":\"in-use\"},"
               "{\"vendor_product\":\"0403:6001\",\"bus\":1,\"device\":6,\"product\":\"Power "
               "Supply\",\"serial\":\"ZD3\",\"usable\":false,\"reason\":\"no-permission\"},"
               "{\"vendor_product\":\"0403:6014\",\"bus\":1,\"device\":7,\"product\":\"Power "
               "Supply\",\"serial\":\"ZD4\",\"usable\":false,\"reason\":\"failed\"},"
               "{\"vendor_product\":\"0403:6001\",\"bus\":1,\"device\":8,\"product\":\"Power, "
               "\\\"Supply\\\"\",\"serial\":\"X,1\",\"usable\":false,\"reason\":\"other-"
               "product\"}]\n";
    }
    void listTellsEachDevice() {
        QFETCH(QString, format);
        QFETCH(QString, output);
        CtlFixture ctl;
        ctl.script->surveyed = bench();
        QCOMPARE(ctl.run({"list", "--format", format}), 0);
        QCOMPARE(ctl.output(), output);
        QCOMPARE(ctl.errors(), QString());
        QCOMPARE(ctl.calls(), QStringList{"survey Power Supply"});
    }

    // list's JSON read back: one array of the devices, with the seven keys, null for what is
    // missing; an empty array when there is none.
    void listJsonParsesBack_data() {
        QTest::addColumn<int>("devices");  // the first so many of the bench
        QTest::newRow("the bench") << 7;
        QTest::newRow("none") << 0;
    }
    void listJsonParsesBack() {
        QFETCH(int, devices);
        CtlFixture ctl;
        const std::vector<zdroj::FoundDevice> all = bench();
        ctl.script->surveyed.assign(all.begin(), all.begin() + devices);
        QCOMPARE(ctl.run({"list", "--format", "json"}), devices ? 0 : 1);
        QVERIFY(ctl.output().endsWith('\n'));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(ctl.output().toUtf8(), &error);
        QVERIFY2(document.isArray(), qPrintable(ctl.output()));
        const QJsonArray rows = document.array();
        QCOMPARE(rows.size(), devices);
        const QStringList reasons{"other-product", "", "", "in-use", "no-permission", "failed",
                                  "other-product"};
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows[i].toObject();
            QCOMPARE(row.size(), 7);
            const zdroj::FoundDevice device = all[std::size_t(i)];
            QCOMPARE(row["vendor_product"].toString(),
                     QString::asprintf("0403:%04x", device.productId));
            QCOMPARE(row["bus"].toInt(-1), 1);
            QCOMPARE(row["device"].toInt(-1), device.address);
            QCOMPARE(row["product"].toString(), QString::fromStdString(*device.product));
            if (device.serial)
                QCOMPARE(row["serial"].toString(), QString::fromStdString(*device.serial));
            else
                QVERIFY(row["serial"].isNull());
            QCOMPARE(row["usable"], QJsonValue(reasons[i].isEmpty()));
            if (reasons[i].isEmpty())
                QVERIFY(row["reason"].isNull());
            else
                QCOMPARE(row["reason"].toString(), reasons[i]);
        }
    }

    // list's exit code: 0 while one supply can be had, 1 otherwise; with no FTDI device at all,
    // standard error says so.
    void listExitCode_data() {
        QTest::addColumn<QList<int>>("devices");  // indexes into the bench
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errors");
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5, 6} << 0 << QString();
        QTest::newRow("only the one without a serial free")
            << QList<int>{0, 2, 3} << 0 << QString();
        QTest::newRow("held, closed and failing supplies") << QList<int>{3, 4, 5} << 1 << QString();
        QTest::newRow("the adapter alone") << QList<int>{0} << 1 << QString();
        QTest::newRow("no FTDI device")
            << QList<int>{} << 1
            << QString::fromUtf8(
                   "zdroj-ctl: není připojené žádné zařízení FTDI (0403:6001, 6010, 6011, "
                   "6014 ani 6015)\n");
    }
    void listExitCode() {
        QFETCH(QList<int>, devices);
        QFETCH(int, exitCode);
        QFETCH(QString, errors);
        CtlFixture ctl;
        for (int index : devices) ctl.script->surveyed.push_back(bench()[std::size_t(index)]);
        QCOMPARE(ctl.run({"list"}), exitCode);
        QCOMPARE(ctl.output().count('\n'), devices.size());
        QCOMPARE(ctl.errors(), errors);
        QCOMPARE(ctl.calls(), QStringList{"survey Power Supply"});
    }

    // run's line per step in each format: the actual start (planned + lateness, to the nearest
    // millisecond), the step and round counted from 1, the codes as decimals, the lateness in
    // milliseconds to the microsecond, early as well as late.
    void stepLines_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<qint64>("lateMicros");
        QTest::addColumn<bool>("infinite");
        QTest::addColumn<QString>("line");
        using zdroj::ctl::OutputFormat;
        QTest::newRow("text") << int(OutputFormat::Text) << qint64(1'600) << false
                              << "2024-05-01 21:00:01.252  krok 3/5  kolo 2/4  napětí 12,3 V  "
                                 "proudová pojistka 0,07 A  plán 21:00:01.250  zpoždění 1,600 ms\n";
        QTest::newRow("text, infinite, early") << int(OutputFormat::Text) << qint64(-400) << true
                                               << "2024-05-01 21:00:01.250  krok 3/5  kolo 2  "
                                                  "napětí 12,3 V  proudová pojistka 0,07 A  "
                                                  "plán 21:00:01.250  zpoždění -0,400 ms\n";
        QTest::newRow("csv") << int(OutputFormat::Csv) << qint64(12'345) << false
                             << "2024-05-01T21:00:01.262+02:00,3,2,12.3,0.07,"
                                "2024-05-01T21:00:01.250+02:00,12.345\n";
        QTest::newRow("json") << int(OutputFormat::Json) << qint64(7) << true
                              << "{\"time\":\"2024-05-01T21:00:01.250+02:00\",\"step\":3,"
                                 "\"round\":2,\"voltage_v\":12.3,\"current_limit_a\":0.07,"
                                 "\"planned_time\":\"2024-05-01T21:00:01.250+02:00\","
                                 "\"lateness_ms\":0.007}\n";
    }
    void stepLines() {
        QFETCH(int, format);
        QFETCH(qint64, lateMicros);
        QFETCH(bool, infinite);
        QFETCH(QString, line);
        const QDateTime planned(QDate(2024, 5, 1), QTime(21, 0, 1, 250), Qt::OffsetFromUTC, 7200);
        const zdroj::ctl::StepStart start{
            2, 5, 1, infinite ? std::nullopt : std::optional(4LL), {123, 7}, planned, lateMicros};
        QCOMPARE(zdroj::ctl::stepLine(zdroj::ctl::OutputFormat(format), start), line);
        if (format == int(zdroj::ctl::OutputFormat::Json))
            QVERIFY(QJsonDocument::fromJson(line.toUtf8()).isObject());
    }
};

QTEST_GUILESS_MAIN(CtlCommandsTest)
#include "ctl_commands_test.moc"
