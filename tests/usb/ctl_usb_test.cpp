// zdroj-ctl's commands run in this process on the real FtdiBridge, libftdi1 and libusb, against
// the supply's FT232R emulated at the USB node: the bytes and waits that reach the chip, the
// exit codes and messages, watch's lines as the supply changes, a pulled cable, and the reasons
// when no supply opens.
#include <QtTest>
#include <sstream>
#include <thread>

#include "ctl/commands.h"
#include "link/ftdi_bridge.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;
using zdroj::test::NodeAccessDropped;
using zdroj::test::UsbDevice;

Q_DECLARE_METATYPE(FtdiChip::Reply)

namespace {

const QString kNotConnected = QString::fromUtf8("zdroj-ctl: PC není spojené se zdrojem!!!");

QStringList lines(const std::ostringstream& stream) {
    QStringList out = QString::fromStdString(stream.str()).split('\n');
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

long long msBetween(FtdiChip::Clock::time_point from, FtdiChip::Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

class CtlUsbTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatedUsb> usb_;
    std::ostringstream out_;
    std::ostringstream err_;
    // Called before each wait between watch's or status's polls, with the wait's number from 1.
    std::function<void(int)> betweenPolls_;
    int pauses_ = 0;

    int run(const QStringList& arguments) {
        zdroj::ctl::CtlEnvironment environment;
        environment.makeBridge = [](bool, double) { return std::make_unique<zdroj::FtdiBridge>(); };
        environment.after = [this](QObject* context, std::chrono::milliseconds duration,
                                   std::function<void()> then) {
            if (betweenPolls_) betweenPolls_(++pauses_);
            QTimer::singleShot(duration, context, std::move(then));
        };
        // A command that would run on (a watch that missed the loss) is stopped as Ctrl+C would.
        environment.stopRequested = [this] { return pauses_ >= 50; };
        environment.out = &out_;
        environment.err = &err_;
        return zdroj::ctl::runCtl(QStringList{"zdroj-ctl"} + arguments, environment);
    }

  private slots:
    void init() {
        usb_ = std::make_unique<EmulatedUsb>();
        out_.str({});
        err_.str({});
        betweenPolls_ = nullptr;
        pauses_ = 0;
    }
    void cleanup() { usb_.reset(); }

    // set and off: the start-up bytes after the 100 ms wait, then the codes, the current's after
    // the voltage's echo wait; the exit code and message from the echoes.
    void setSendsTheCodes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<FtdiChip::Reply>("reply");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QStringList set{"set", "12.3", "1.5"};
        const QString done = QString::fromUtf8("Nastaveno: 12,3 V, proudová pojistka 1,50 A");
        QTest::newRow("echoed") << set << FtdiChip::Reply::Echo << QList{0x7B, 0x96} << 0 << done
                                << "";
        QTest::newRow("off, echoed")
            << QStringList{"off"} << FtdiChip::Reply::Echo << QList{0x00, 0x00} << 0
            << QString::fromUtf8("Nastaveno: 0,0 V, proudová pojistka 0,00 A") << "";
        QTest::newRow("wrong echo") << set << FtdiChip::Reply::Wrong << QList{0x7B, 0x96} << 1 << ""
                                    << "zdroj-ctl: Chyba komunikace";
        QTest::newRow("no echo") << set << FtdiChip::Reply::Missing << QList{0x7B, 0x96} << 1 << ""
                                 << "zdroj-ctl: Chyba komunikace";
    }
    void setSendsTheCodes() {
        QFETCH(QStringList, arguments);
        QFETCH(FtdiChip::Reply, reply);
        QFETCH(QList<int>, codes);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        FtdiChip& chip = usb_->plug().chip();
        chip.setReply(reply);
        QCOMPARE(run(arguments), exitCode);
        QCOMPARE(lines(out_), out.isEmpty() ? QStringList{} : QStringList{out});
        QCOMPARE(lines(err_), err.isEmpty() ? QStringList{} : QStringList{err});

        const std::vector<FtdiChip::Written> written = chip.takeWrittenWithTimes();
        QList<int> bytes;
        for (const FtdiChip::Written& byte : written) bytes << byte.byte;
        QCOMPARE(bytes, (QList{0xF1, 0x00} + codes));
        const long long startupAt = msBetween(chip.baudRateSetAt(), written[0].at);
        QVERIFY2(startupAt >= 100, qPrintable(QString("F1 after %1 ms").arg(startupAt)));
        const long long currentAfter = msBetween(written[2].at, written[3].at);
        QVERIFY2(currentAfter >= 100, qPrintable(QString("current after %1 ms").arg(currentAfter)));
    }

    // status: the fuse from one poll, and the values when the supply offers them in the wait;
    // without them it waits the whole wait and tells the fuse alone.
    void statusTellsTheSupply_data() {
        QTest::addColumn<bool>("tripped");
        QTest::addColumn<bool>("values");
        QTest::addColumn<QString>("line");
        QTest::newRow("quiet") << false << false << ",0,,";
        QTest::newRow("fuse tripped") << true << false << ",1,,";
        QTest::newRow("values offered") << false << true << ",0,12.3,1.50";
        QTest::newRow("tripped, values offered later") << true << true << ",1,12.3,1.50";
    }
    void statusTellsTheSupply() {
        QFETCH(bool, tripped);
        QFETCH(bool, values);
        QFETCH(QString, line);
        FtdiChip& chip = usb_->plug().chip();
        chip.setFuseTripped(tripped);
        // The values come after the first poll, as they do while the supply measures.
        betweenPolls_ = [&](int pause) {
            if (values && pause == 1) chip.offerValues(123, 150);
        };
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(run({"status", "--wait", "0.5", "--format", "csv"}), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        // The values came with the second poll; without them status polls on to its wait's end.
        if (values) QCOMPARE(pauses_, 1);
        if (!values) QVERIFY2(took >= 500ms, "status did not wait for values");
        const QStringList output = lines(out_);
        QCOMPARE(output.size(), 2);
        QCOMPARE(output[0], QString("time,fuse_tripped,voltage_v,current_limit_a"));
        QVERIFY2(output[1].endsWith(line), qPrintable(output[1]));
        QCOMPARE(lines(err_), QStringList{});
    }

    // watch: a line for each change while the fuse trips, values come and the fuse holds again;
    // then the cable is pulled, and watch ends with exit code 1 and the loss on standard error.
    void watchLogsUntilTheCableGoes() {
        UsbDevice& supply = usb_->plug();
        FtdiChip& chip = supply.chip();
        betweenPolls_ = [&](int pause) {
            if (pause == 1) chip.setFuseTripped(true);
            if (pause == 3) chip.offerValues(123, 150);
            if (pause == 5) chip.setFuseTripped(false);
            if (pause == 7) usb_->unplug(supply);
        };
        QCOMPARE(run({"watch", "--format", "csv"}), 1);
        QStringList output = lines(out_);
        QCOMPARE(output.takeFirst(), QString("time,fuse_tripped,voltage_v,current_limit_a"));
        QStringList fields;
        for (const QString& line : output) {
            QVERIFY2(QDateTime::fromString(line.section(',', 0, 0), Qt::ISODateWithMs).isValid(),
                     qPrintable(line));
            fields << line.section(',', 1);
        }
        QCOMPARE(fields, (QStringList{"0,,", "1,,", "1,12.3,1.50", "0,12.3,1.50"}));
        QCOMPARE(lines(err_),
                 (QStringList{kNotConnected,
                              QString::fromUtf8("zdroj-ctl: spojení se zdrojem se ztratilo: jeho "
                                                "USB převodník zmizel (vytažený kabel nebo "
                                                "vypnutý zdroj)")}));
        QCOMPARE(pauses_, 7);  // no poll waited for after the loss was seen
    }

    // No supply to be had: exit code 4 when another program holds it, 1 otherwise, the cause
    // and one line per device on standard error, and nothing sent.
    void noSupplyOpened_data() {
        QTest::addColumn<QString>("attached");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("in use elsewhere")
            << "supply in use" << 4
            << QString::fromUtf8(
                   "zdroj-ctl: Zdroj je připojený, ale používá ho jiný program (třeba okno "
                   "zdroj).")
            << QString::fromUtf8("\"Power Supply\": nepoužito, používá ho jiný program");
        QTest::newRow("node not open")
            << "supply denied" << 1 << kNotConnected
            << QString::fromUtf8("nepoužito, chybí oprávnění k /dev/bus/usb/001/002");
        QTest::newRow("another adapter only")
            << "other" << 1 << kNotConnected
            << QString::fromUtf8(
                   "\"FT232R USB UART\": nepoužito, popis produktu není \"Power Supply\"");
        QTest::newRow("no FTDI device") << "nothing" << 1 << kNotConnected
                                        << QString::fromUtf8("není připojené žádné zařízení FTDI");
    }
    void noSupplyOpened() {
        QFETCH(QString, attached);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        UsbDevice* device = nullptr;
        if (attached == "other")
            device = &usb_->plug({.product = "FT232R USB UART"});
        else if (attached != "nothing")
            device = &usb_->plug();
        if (attached == "supply in use") device->setInUseElsewhere(true);
        if (attached == "supply denied") device->setNodeAccessDenied(true, usb_->rootDir());
        const NodeAccessDropped asUser;
        QVERIFY(asUser.dropped());
        QCOMPARE(run({"set", "12.3", "1.5"}), exitCode);
        const QStringList errors = lines(err_);
        QVERIFY(errors.size() >= 2);
        QCOMPARE(errors[0], message);
        QVERIFY2(errors.last().startsWith("zdroj-ctl: ") && errors.last().contains(reason),
                 qPrintable(errors.last()));
        QCOMPARE(lines(out_), QStringList{});
        if (device) QCOMPARE(device->chip().takeWritten(), std::vector<std::uint8_t>{});
    }
};

QTEST_GUILESS_MAIN(CtlUsbTest)
#include "ctl_usb_test.moc"
