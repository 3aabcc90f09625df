// zdroj-ctl --connect in the test's process, against a service of the test's own on loopback:
// status waiting for the values at the service's poll, watch writing changes only, and a
// service that stays silent, all on the fixture's virtual clock where the waits are zdroj-ctl's.
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <deque>

#include "tests/ctl/ctl_fixture.h"

using zdroj::test::CtlFixture;

namespace {

// Answers each line with the next of `answers`; once they are used up, with nothing.
class FakeService : public QObject {
  public:
    explicit FakeService(QStringList answers) : answers_(std::move(answers)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* client = server_.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, this, [this, client] {
                while (client->canReadLine()) {
                    lines << QString::fromUtf8(client->readLine()).trimmed();
                    // A null answer stands for a line that has no query.
                    if (!answers_.isEmpty())
                        if (const QString answer = answers_.takeFirst(); !answer.isNull())
                            client->write(answer.toUtf8() + '\n');
                }
            });
        });
    }
    QString address() const { return "127.0.0.1:" + QString::number(server_.serverPort()); }

    QStringList lines;

  private:
    QTcpServer server_;
    QStringList answers_;
};

const QString kNothingYet = "0;9.91E+37;9.91E+37";

}  // namespace

class CtlConnectClientTest : public QObject {
    Q_OBJECT

  private slots:
    // status asks again at the service's poll until the values come or the wait is over.
    void statusWaitsForValues_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("wait");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QStringList>("pauses");
        QTest::newRow("at once") << QStringList{"0;12.3;1.50"} << "2"
                                 << "pojistka drží  napětí 12,3 V  proudová pojistka 1,50 A"
                                 << QStringList{};
        QTest::newRow("at the third poll")
            << QStringList{kNothingYet, kNothingYet, "2;0.0;1.50"} << "2"
            << "pojistka VYPADLA  napětí 0,0 V  proudová pojistka 1,50 A"
            << QStringList{"pause 100", "pause 100"};
        QTest::newRow("not within the wait")
            << QStringList{kNothingYet, kNothingYet, kNothingYet, "0;1.0;1.00"} << "0,15"
            << "pojistka drží  skutečné hodnoty zatím nehlášeny"
            << QStringList{"pause 100", "pause 50"};
        QTest::newRow("no wait") << QStringList{kNothingYet, "0;1.0;1.00"} << "0"
                                 << "skutečné hodnoty zatím nehlášeny" << QStringList{};
    }
    void statusWaitsForValues() {
        QFETCH(QStringList, answers);
        QFETCH(QString, wait);
        QFETCH(QString, says);
        QFETCH(QStringList, pauses);
        FakeService service(answers);
        CtlFixture ctl;
        QCOMPARE(ctl.run({"--connect", service.address(), "status", "--wait", wait}), 0);
        QVERIFY2(ctl.output().endsWith(says + '\n'), qPrintable(ctl.output()));
        QCOMPARE(ctl.output().count('\n'), 1);
        QCOMPARE(ctl.calls(), pauses);
        QCOMPARE(ctl.errors(), QString());
        for (const QString& line : service.lines)
            QCOMPARE(line, QStringLiteral("STAT:QUES:COND?;:MEAS:VOLT?;:CURR?"));
    }

    // A line per change, as on the bridge: the same state again writes nothing.
    void watchWritesChanges() {
        FakeService service({kNothingYet, kNothingYet, "0;5.0;1.00", "0;5.0;1.00", "2;0.0;1.00"});
        CtlFixture ctl;
        QCOMPARE(ctl.run({"--connect", service.address(), "watch", "--count", "3", "--format",
                          "csv", "--interval", "250"}),
                 0);
        QCOMPARE(ctl.output(), QStringLiteral("time,fuse_tripped,voltage_v,current_limit_a\n"
                                              "2024-05-01T21:00:00.000+02:00,0,,\n"
                                              "2024-05-01T21:00:00.500+02:00,0,5.0,1.00\n"
                                              "2024-05-01T21:00:01.000+02:00,1,0.0,1.00\n"));
        QCOMPARE(ctl.calls(), QStringList(4, "pause 250"));
        QCOMPARE(service.lines.size(), 5);
    }

    // A service that accepts but never answers ends the command after the time-out, not never.
    void silentService_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("status") << QStringList{"status"};
        QTest::newRow("set") << QStringList{"set", "1", "1"};
        QTest::newRow("watch") << QStringList{"watch"};
    }
    void silentService() {
        QFETCH(QStringList, command);
        FakeService service({});
        CtlFixture ctl;
        ctl.environment.scpiTimeout = std::chrono::milliseconds(300);
        QCOMPARE(ctl.run(QStringList{"--connect", service.address()} + command), 1);
        QCOMPARE(ctl.errors(),
                 "zdroj-ctl: Služba SCPI na " + service.address() + " neodpověděla do 0,3 s.\n");
        QCOMPARE(service.lines.size(), 1);
    }

    // An answer that is no state is not taken for one.
    void strangeAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("too few fields") << "0;12.3";
        QTest::newRow("no condition") << "x;12.3;1.50";
        QTest::newRow("not a value") << "0;12,3x;1.50";
    }
    void strangeAnswer() {
        QFETCH(QString, answer);
        FakeService service({answer});
        CtlFixture ctl;
        QCOMPARE(ctl.run({"--connect", service.address(), "status"}), 1);
        QCOMPARE(ctl.output(), QString());
        QCOMPARE(ctl.errors(), "zdroj-ctl: Na " + service.address() +
                                   " odpovídá něco jiného než zdroj: „" + answer + "“.\n");
    }

    // run: the list in lines without answers, the record read on from the number before INIT
    // at the service's poll, a line per start read (the starts the record lost told, not made
    // up), and the list's end as the service tells it.
    void runReadsTheRecord_data() {
        QTest::addColumn<QStringList>("polls");  // the answers after INIT's
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("lastAsked");
        QTest::newRow("to its end, a start missed")
            << QStringList{"RUN;1500,0",
                           "RUN;1503,1,1502,2,1,1714590000.250,0.000200,1503,1,2,"
                           "1714590000.500,-0.000050",
                           "COMP;1503,0"}
            << 0 << 2 << "zdroj-ctl: Služba už nemá záznam o startu 1 kroků; jejich řádky chybí.\n"
            << ":LIST:END:REAS?;:LIST:STEP:STAR? 1503";
        QTest::newRow("tripped") << QStringList{"TRIP;1500,0"} << 3 << 0
                                 << "zdroj-ctl: Pojistka vypadla; seznam zastaven.\n"
                                 << ":LIST:END:REAS?;:LIST:STEP:STAR? 1500";
        QTest::newRow("watchdog") << QStringList{"WDOG;1500,0"} << 1 << 0
                                  << "zastavila seznam hlídacím časovačem"
                                  << ":LIST:END:REAS?;:LIST:STEP:STAR? 1500";
        QTest::newRow("supply lost")
            << QStringList{"LOST;1500,0"} << 1 << 0 << "hlásí, že zdroj je odpojený."
            << ":LIST:END:REAS?;:LIST:STEP:STAR? 1500";
    }
    void runReadsTheRecord() {
        QFETCH(QStringList, polls);
        QFETCH(int, exitCode);
        QFETCH(int, lines);
        QFETCH(QString, errors);
        QFETCH(QString, lastAsked);
        QTemporaryDir folder;
        QFile profile(folder.filePath("two.csv"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("12.3,1.5,0.25\n5,0.5,0.25\n");
        profile.close();
        FakeService service(QStringList{QString(), QString(), QString(), QString(),
                                        "0,\"No error\";1500,0", "0,\"No error\""} +
                            polls);
        CtlFixture ctl;
        QCOMPARE(
            ctl.run({"--connect", service.address(), "run", profile.fileName(), "--count", "2"}),
            exitCode);
        QVERIFY2(ctl.errors().contains(errors), qPrintable(ctl.errors()));
        QCOMPARE(ctl.output().count('\n'), lines);
        if (lines)
            QVERIFY2(ctl.output().contains("krok 2/2  kolo 1/2  napětí 5,0 V") &&
                         ctl.output().contains("krok 1/2  kolo 2/2  napětí 12,3 V"),
                     qPrintable(ctl.output()));
        QCOMPARE(service.lines.mid(0, 6),
                 (QStringList{"LIST:VOLT 12.3,5.0", "LIST:CURR 1.50,0.50", "LIST:DWEL 0.250",
                              "LIST:COUN 2;TRIP STOP;END OFF", "SYST:ERR?;:LIST:STEP:STAR?",
                              "INIT;:SYST:ERR?"}));
        QCOMPARE(service.lines.last(), lastAsked);
    }

    // A full service's refusal is told as the service's error, not as a stranger's answer.
    void errorInsteadOfAnswer() {
        const QString refusal = "-310,\"System error; too many clients\"";
        FakeService service({refusal});
        CtlFixture ctl;
        QCOMPARE(ctl.run({"--connect", service.address(), "watch"}), 1);
        QCOMPARE(ctl.output(), QString());
        QCOMPARE(ctl.errors(), "zdroj-ctl: Služba SCPI na " + service.address() +
                                   " odpověděla chybou: " + refusal + "\n");
    }
};

QTEST_GUILESS_MAIN(CtlConnectClientTest)
#include "ctl_connect_client_test.moc"
