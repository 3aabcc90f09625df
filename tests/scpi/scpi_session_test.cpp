// The SCPI language of zdroj-ctl serve, one client's bytes in and answers out against a recording
// fake supply: headers in all their forms and the path between them, numbers and their rounding,
// every error and the status it leaves, the status registers, one exchange per line and a line
// that waits for it, line ends, long lines, and bytes split anywhere.
#include <QtTest>

#include "scpi/session.h"

using zdroj::Codes;
using zdroj::scpi::Instrument;
using zdroj::scpi::ListRefusal;
using zdroj::scpi::ListRun;
using zdroj::scpi::Session;
using zdroj::scpi::SettingResult;

namespace {

// The supply as the session sees it, making every setting the session hands out and recording
// its exchange. It starts programmed to 12.3 V and 1.50 A with an actual 12.0 V, fuse holding.
class FakeSupply : public Instrument {
  public:
    std::optional<Codes> setting = Codes{123, 150};
    std::optional<Codes> actual = Codes{120, 150};
    bool tripped = false;
    bool lost = false;
    std::string serial = "FT4PS01";
    SettingResult result = SettingResult::Confirmed;
    QList<int> applied;    // voltage and current code of each exchange, in order
    bool running = false;  // a list
    std::size_t step = 0;
    bool listEndUntold = false;  // it ended and the session is yet to hear it

    std::optional<Codes> programmed() const override { return setting; }
    std::optional<Codes> reported() const override { return actual; }
    bool fuseTripped() const override { return tripped; }
    bool supplyLost() const override { return lost; }
    std::string serialNumber() const override { return serial; }
    bool listRunning() const override { return running; }
    std::size_t listStep() const override { return step; }
    zdroj::scpi::ListHistory history;
    const zdroj::scpi::ListHistory& listHistory() const override { return history; }
    SettingResult make(Codes codes) {
        applied << codes.voltageCode << codes.currentCode;
        if (result == SettingResult::Confirmed) setting = codes;
        return result;
    }
};

// The lock, the watchdog and the list engine as a client of a fake supply reaches them: "me" is
// this client.
class FakeAccess : public zdroj::scpi::Access {
  public:
    FakeSupply* supply = nullptr;
    std::optional<std::string> holder;  // "me", or another's name
    bool armed = false;
    int delaySeconds = 10;
    bool tripped = false;
    ListRefusal refusal = ListRefusal::None;  // of the next start
    std::optional<ListRun> started;           // the last list started
    int aborts = 0;

    bool requestLock() override {
        if (!holder) holder = "me";
        return holder == "me";
    }
    void releaseLock() override {
        if (holder == "me") holder.reset();
    }
    std::optional<std::string> lockOwner() const override {
        if (holder == "me") return "SCPI 127.0.0.1:40000";
        return holder;
    }
    bool lockedByOther() const override { return holder && holder != "me"; }
    bool watchdogArmed() const override { return armed; }
    void setWatchdogArmed(bool on) override { armed = on; }
    int watchdogDelaySeconds() const override { return delaySeconds; }
    void setWatchdogDelaySeconds(int seconds) override { delaySeconds = seconds; }
    bool watchdogTripped() const override { return tripped; }
    void clearWatchdog() override { tripped = false; }
    ListRefusal startList(const ListRun& run) override {
        if (refusal != ListRefusal::None) return refusal;
        supply->running = true;
        started = run;
        return ListRefusal::None;
    }
    bool abortList() override {
        if (!supply->running) return false;
        supply->running = false;
        supply->listEndUntold = true;
        ++aborts;
        return true;
    }
};

struct Client {
    explicit Client(zdroj::scpi::Access* access = nullptr) : session(supply, "0.1.0", access) {}
    FakeSupply supply;
    Session session;

    // The bytes in, every setting they ask for made, and the answers out; as the service does,
    // the bytes after a line that waits for a list looked at for its abort, and its end told.
    QByteArray send(const QByteArray& bytes) {
        std::string answers = session.receive(bytes.toStdString());
        if (session.waitsForList()) session.abortAhead({});
        for (;;) {
            while (const std::optional<Codes> codes = session.pendingSetting())
                answers += session.settle(supply.make(*codes));
            if (!std::exchange(supply.listEndUntold, false)) break;
            session.noteList(false);
            answers += session.resumeAfterList();
        }
        return QByteArray::fromStdString(answers);
    }
    // The list ends by itself: its end told, and what waited for it run.
    QByteArray endList() {
        supply.running = false;
        supply.listEndUntold = true;
        return send({});
    }
    // A poll that found the fuse so: the supply's state, and the session told.
    void poll(bool tripped) {
        supply.tripped = tripped;
        session.noteFuse(tripped);
    }
    // Every queued error, oldest first, up to "No error".
    QByteArrayList errors() {
        QByteArrayList all;
        for (int i = 0; i < 20; ++i) {
            const QByteArray next = send("SYST:ERR?\n").chopped(1);
            if (next == "0,\"No error\"") return all;
            all << next;
        }
        all << "(no end)";
        return all;
    }
};

struct WithAccess {
    FakeAccess access;
};
struct GuardedClient : WithAccess, Client {  // the access made first, for the session
    GuardedClient() : Client(&access) { access.supply = &supply; }
};

const QByteArray kNaN = "9.91E+37";
const QByteArray kNoAnswer;
const QByteArrayList kNoErrors;
const QByteArray kUndefinedHeader = "-113,\"Undefined header\"";
const QByteArray kOutOfRange = "-222,\"Data out of range\"";

}  // namespace

Q_DECLARE_METATYPE(std::optional<Codes>)
Q_DECLARE_METATYPE(SettingResult)
Q_DECLARE_METATYPE(ListRefusal)
Q_DECLARE_METATYPE(zdroj::scpi::ListState)

class ScpiSessionTest : public QObject {
    Q_OBJECT

  private slots:
    // One query line each: its answer (without the newline) and the errors it leaves.
    void headers_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArrayList>("errors");
        auto answers = [&](const char* line, const QByteArray& answer) {
            QTest::newRow(line) << QByteArray(line) << answer << kNoErrors;
        };
        auto fails = [&](const char* line, const char* error) {
            QTest::newRow(line) << QByteArray(line) << kNoAnswer << QByteArrayList{error};
        };
        answers("VOLT?", "12.3");
        answers("volt?", "12.3");
        answers("VOLTAGE?", "12.3");
        answers("VoLtAgE?", "12.3");
        answers(":VOLT?", "12.3");
        answers("SOUR:VOLT?", "12.3");
        answers(":SOURCE:VOLTAGE:LEVEL:IMMEDIATE:AMPLITUDE?", "12.3");
        answers("sour:volt:lev:imm:ampl?", "12.3");
        answers("VOLT:AMPL?", "12.3");
        answers("VOLT:IMM?", "12.3");
        answers("CURR?", "1.50");
        answers("APPL?", "12.3,1.50");
        answers("VOLT? MIN", "0.0");
        answers("VOLT? maximum", "24.0");
        answers("SOUR:VOLT:LEV? DEF", "0.0");
        answers("CURR? MIN", "0.00");
        answers("CURR? MAX", "2.00");
        answers("CURR? DEFAULT", "0.00");
        answers("SOURce:CURRent:LEVel?", "1.50");
        answers("MEAS:VOLT?", "12.0");
        answers("MEASURE:VOLTAGE:DC?", "12.0");
        answers("MEAS:CURR?", kNaN);
        answers("CURR:PROT:TRIP?", "0");
        answers("SOUR:CURRENT:PROTECTION:TRIPPED?", "0");
        answers("OUTP:PROT:TRIP?", "0");
        answers("OUTP?", "1");
        answers("OUTPUT:STATE?", "1");
        answers("STAT:QUES:COND?", "0");
        answers("STAT:QUES?", "0");
        answers("STATUS:QUESTIONABLE:EVENT?", "0");
        answers("STAT:QUES:ENAB?", "0");
        answers("STAT:OPER?", "0");
        answers("STATUS:OPERATION:CONDITION?", "0");
        answers("STAT:OPER:ENAB?", "0");
        answers("STAT:PRES", kNoAnswer);
        answers("*SRE?", "0");
        answers("SYST:ERR:COUN?", "0");
        answers("SYST:ERR:ALL?", "0,\"No error\"");
        answers("*IDN?", "zdroj,Zdroj 0-24V 0-2A,FT4PS01,0.1.0");
        answers("*idn?", "zdroj,Zdroj 0-24V 0-2A,FT4PS01,0.1.0");
        answers("SYST:VERS?", "1999.0");
        answers("*TST?", "0");
        answers("*OPC?", "1");
        answers("*ESR?", "0");
        answers("*STB?", "0");
        answers("*ESE?", "0");
        answers("SYST:ERR?", "0,\"No error\"");
        answers("SYSTEM:ERROR:NEXT?", "0,\"No error\"");
        answers("  VOLT?  ", "12.3");
        answers("SYST:REM", kNoAnswer);
        answers("SYSTEM:LOCAL", kNoAnswer);
        answers("OUTP ON", kNoAnswer);
        answers("*WAI", kNoAnswer);

        fails("VOLT? abc", "-141,\"Invalid character data\"");
        fails("VOLTA?", "-113,\"Undefined header\"");
        fails("VOL?", "-113,\"Undefined header\"");
        fails("VOLT:LEV:LEV?", "-113,\"Undefined header\"");
        fails("SOUR?", "-113,\"Undefined header\"");
        fails("MEAS?", "-113,\"Undefined header\"");
        fails("*IDN", "-113,\"Undefined header\"");
        fails("IDN?", "-113,\"Undefined header\"");
        fails("SYST:VERS", "-113,\"Undefined header\"");
        fails("VOLT1?", "-113,\"Undefined header\"");
        fails("VOLT::LEV?", "-102,\"Syntax error\"");
        fails("VOLT:?", "-102,\"Syntax error\"");
        fails("::VOLT?", "-102,\"Syntax error\"");
        fails("VOLT?:LEV", "-102,\"Syntax error\"");
        fails(":*IDN?", "-102,\"Syntax error\"");
        fails("*1DN?", "-102,\"Syntax error\"");
        fails("1VOLT?", "-102,\"Syntax error\"");
        fails("VOLT$?", "-111,\"Header separator error\"");
        fails("VOLT,5", "-111,\"Header separator error\"");
        fails("$VOLT?", "-101,\"Invalid character\"");
        fails("\"VOLT\"", "-101,\"Invalid character\"");
        fails("VOLTAGEVOLTAGE?", "-112,\"Program mnemonic too long\"");
        fails("VOLT? 5", "-104,\"Data type error\"");
        fails("VOLT? MIN,MAX", "-108,\"Parameter not allowed\"");
        fails("APPL? 1", "-108,\"Parameter not allowed\"");
        fails("*IDN? now", "-108,\"Parameter not allowed\"");
    }
    void headers() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, errors);
        Client client;
        QCOMPARE(client.send(line + '\n'), answer.isEmpty() ? QByteArray() : answer + '\n');
        QCOMPARE(client.errors(), errors);
        QCOMPARE(client.supply.applied, QList<int>());
    }

    // One setting line each, programmed to 12.3 V and 1.50 A: the exchanges it makes and the
    // errors it leaves.
    void values_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<int>>("applied");
        QTest::addColumn<QByteArrayList>("errors");
        auto sets = [](const char* line, QList<int> applied) {
            QTest::newRow(line) << QByteArray(line) << applied << kNoErrors;
        };
        auto fails = [](const char* line, const char* error, QList<int> applied = {}) {
            QTest::newRow(line) << QByteArray(line) << applied << QByteArrayList{error};
        };
        sets("VOLT 12", {120, 150});
        sets("VOLT 12.3", {123, 150});
        sets("volt 0", {0, 150});
        sets("VOLT 24", {240, 150});
        sets("VOLT 24.000000", {240, 150});
        sets("VOLT +1.5", {15, 150});
        sets("VOLT .5", {5, 150});
        sets("VOLT 12.", {120, 150});
        sets("VOLT 007.00", {70, 150});
        sets("VOLT -0", {0, 150});
        sets("VOLT -0.0", {0, 150});
        sets("VOLT 1.2E1", {120, 150});
        sets("VOLT 120E-1", {120, 150});
        sets("VOLT 120e-1", {120, 150});
        sets("VOLT 0.0012E+4", {120, 150});
        sets("VOLT 1E-999999999999", {0, 150});
        sets("VOLT 0.0000000000000000000049", {0, 150});
        sets("VOLT 5.05", {51, 150});  // the half step goes up
        sets("VOLT 5.0499999999", {50, 150});
        sets("VOLT 5.04", {50, 150});
        sets("VOLT 5.06", {51, 150});
        sets("VOLT 23.95", {240, 150});
        sets("VOLT 0.05", {1, 150});
        sets("VOLT 0.049", {0, 150});
        sets("CURR 0.005", {123, 1});
        sets("CURR 0.0049", {123, 0});
        sets("CURR 1.995", {123, 200});
        sets("CURR 2", {123, 200});
        sets("VOLT MIN", {0, 150});
        sets("VOLT minimum", {0, 150});
        sets("VOLT MAX", {240, 150});
        sets("VOLT Maximum", {240, 150});
        sets("CURR MIN", {123, 0});
        sets("CURR MAX", {123, 200});
        sets("VOLT DEF", {0, 150});
        sets("CURR default", {123, 0});
        sets("VOLT 12V", {120, 150});
        sets("VOLT 12 v", {120, 150});
        sets("VOLT 500 mV", {5, 150});
        sets("VOLT 5050MV", {51, 150});
        sets("CURR 1.5A", {123, 150});
        sets("CURR 150 MA", {123, 15});
        sets("CURR 5ma", {123, 1});
        sets("SOUR:VOLT:LEV:IMM:AMPL 1", {10, 150});
        sets("APPL 12,0.5", {120, 50});
        sets("APPLY 1.5 V , 20 MA", {15, 2});
        sets("APPL MAX,MIN", {240, 0});
        sets("VOLT 12;CURR 0.5", {120, 50});
        sets("CURR 0.5;VOLT 12", {120, 50});
        sets("VOLT 1;VOLT 2", {20, 150});
        sets("*RST", {0, 0});
        sets("OUTP OFF", {0, 0});
        sets("OUTPUT:STATE off", {0, 0});
        sets("OUTP 0", {0, 0});
        sets("OUTP 0.4", {0, 0});
        sets("OUTP 0.4999", {0, 0});
        sets("OUTP 0.5", {});  // rounds to 1: on
        sets("OUTP 0.50001", {});
        sets("OUTP -0.5", {});
        sets("OUTP 1", {});
        sets("OUTP ON", {});
        sets("VOLT 12;OUTP OFF", {0, 0});
        sets("OUTP OFF;VOLT 12", {120, 0});
        sets("*RST;CURR 1", {0, 100});
        // After a semicolon a header goes on from the node of the one before it.
        sets("VOLT:LEV 6;IMM 7", {70, 150});
        sets("SOUR:VOLT 6;CURR 1", {60, 100});
        sets("SOUR:VOLT 6;:SOUR:CURR 1", {60, 100});
        sets("VOLT:LEV 6;:CURR 1", {60, 100});
        sets("SOUR:VOLT:LEV 6;*RST;IMM 7", {70, 0});  // a common command leaves the path

        fails("VOLT 24.1", "-222,\"Data out of range\"");
        fails("VOLT 24.04", "-222,\"Data out of range\"");
        fails("VOLT -0.1", "-222,\"Data out of range\"");
        fails("VOLT 25000 MV", "-222,\"Data out of range\"");
        fails("VOLT 99999999999999999999999", "-222,\"Data out of range\"");
        fails("VOLT 1E999999999999", "-222,\"Data out of range\"");
        fails("CURR 2.001", "-222,\"Data out of range\"");
        fails("CURR -1", "-222,\"Data out of range\"");
        fails("VOLT 12 A", "-131,\"Invalid suffix\"");
        fails("CURR 1 V", "-131,\"Invalid suffix\"");
        fails("VOLT 12X", "-131,\"Invalid suffix\"");
        fails("VOLT 12 V2", "-131,\"Invalid suffix\"");
        fails("VOLT abc", "-141,\"Invalid character data\"");
        fails("VOLT MINI", "-141,\"Invalid character data\"");
        fails("OUTP MAYBE", "-141,\"Invalid character data\"");
        fails("VOLT \"12\"", "-104,\"Data type error\"");
        fails("VOLT '12'", "-104,\"Data type error\"");
        fails("VOLT #H0C", "-104,\"Data type error\"");
        fails("VOLT 1.2.3", "-120,\"Numeric data error\"");
        fails("VOLT 1E", "-120,\"Numeric data error\"");
        fails("VOLT 1E+", "-120,\"Numeric data error\"");
        fails("VOLT +", "-120,\"Numeric data error\"");
        fails("VOLT .", "-120,\"Numeric data error\"");
        fails("VOLT 1 2", "-120,\"Numeric data error\"");
        fails("VOLT @", "-101,\"Invalid character\"");
        fails("VOLT \"12", "-151,\"Invalid string data\"");
        fails("VOLT", "-109,\"Missing parameter\"");
        fails("VOLT  ", "-109,\"Missing parameter\"");
        fails("VOLT 1,", "-109,\"Missing parameter\"");
        fails("APPL 12", "-109,\"Missing parameter\"");
        fails("VOLT 1,2", "-108,\"Parameter not allowed\"");
        fails("*RST 1", "-108,\"Parameter not allowed\"");
        // The rest of the line still runs; APPLy with one bad value sets neither.
        fails("VOLT 30;CURR 1", "-222,\"Data out of range\"", {123, 100});
        fails("VOLT 12;CURR 3", "-222,\"Data out of range\"", {120, 150});
        fails("VOLTA 1;VOLT 2", "-113,\"Undefined header\"", {20, 150});
        fails("SOUR:VOLT 6;SOUR:CURR 1", "-113,\"Undefined header\"", {60, 150});
        fails("VOLT:LEV 6;CURR 1", "-113,\"Undefined header\"", {60, 150});
        fails("APPL 30,1", "-222,\"Data out of range\"");
        fails("APPL 1,abc", "-141,\"Invalid character data\"");
    }
    void values() {
        QFETCH(QByteArray, line);
        QFETCH(QList<int>, applied);
        QFETCH(QByteArrayList, errors);
        Client client;
        QCOMPARE(client.send(line + '\n'), QByteArray());
        QCOMPARE(client.supply.applied, applied);
        QCOMPARE(client.errors(), errors);
    }

    // A lone VOLT or CURR needs the other code as programmed: none known yet (or one the supply
    // reported above what may be set) is a conflict, and nothing is sent.
    void loneSettingNeedsTheOtherCode_data() {
        QTest::addColumn<std::optional<Codes>>("programmed");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<int>>("applied");
        QTest::addColumn<QByteArrayList>("errors");
        const QByteArrayList conflict{"-221,\"Settings conflict\""};
        QTest::newRow("volts, none known")
            << std::optional<Codes>() << QByteArray("VOLT 12") << QList<int>{} << conflict;
        QTest::newRow("amperes, none known")
            << std::optional<Codes>() << QByteArray("CURR 1") << QList<int>{} << conflict;
        QTest::newRow("both, none known") << std::optional<Codes>() << QByteArray("VOLT 12;CURR 1")
                                          << QList<int>{120, 100} << kNoErrors;
        QTest::newRow("reported fuse above the range")
            << std::optional<Codes>(Codes{50, 255}) << QByteArray("VOLT 12") << QList<int>{}
            << conflict;
        QTest::newRow("reported volts above the range")
            << std::optional<Codes>(Codes{250, 100}) << QByteArray("CURR 1") << QList<int>{}
            << conflict;
        QTest::newRow("known") << std::optional<Codes>(Codes{50, 20}) << QByteArray("VOLT 12")
                               << QList<int>{120, 20} << kNoErrors;
    }
    void loneSettingNeedsTheOtherCode() {
        QFETCH(std::optional<Codes>, programmed);
        QFETCH(QByteArray, line);
        QFETCH(QList<int>, applied);
        QFETCH(QByteArrayList, errors);
        Client client;
        client.supply.setting = programmed;
        QCOMPARE(client.send(line + '\n'), QByteArray());
        QCOMPARE(client.supply.applied, applied);
        QCOMPARE(client.errors(), errors);
    }

    // A wrong or missing echo, or a lost supply, is a hardware error, an execution error;
    // *OPC? tells that the setting ended, not how.
    void unconfirmedSettingIsAHardwareError_data() {
        QTest::addColumn<SettingResult>("result");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("failed") << SettingResult::Failed << QByteArray("-240,\"Hardware error\"");
        QTest::newRow("lost") << SettingResult::Lost
                              << QByteArray("-240,\"Hardware error; supply lost\"");
    }
    void unconfirmedSettingIsAHardwareError() {
        QFETCH(SettingResult, result);
        QFETCH(QByteArray, error);
        Client client;
        client.supply.result = result;
        QCOMPARE(client.send("APPL 5,1;*OPC?\n"), "1\n");
        QCOMPARE(client.supply.applied, (QList<int>{50, 100}));
        QCOMPARE(client.send("*ESR?;SYST:ERR?;:VOLT?\n"), "16;" + error + ";12.3\n");
    }

    // Commands act in the order written: a query or *WAI after a setting sees it made, while the
    // settings next to each other still make one exchange.
    void commandsActInOrder_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("applied");
        QTest::newRow("query after") << QByteArray("VOLT 12;CURR 0.5;VOLT?;CURR?")
                                     << QByteArray("12.0;0.50") << QList<int>{120, 50};
        QTest::newRow("query before")
            << QByteArray("VOLT?;VOLT 12") << QByteArray("12.3") << QList<int>{120, 150};
        QTest::newRow("query between") << QByteArray("VOLT 12;VOLT?;CURR 0.5;CURR?")
                                       << QByteArray("12.0;0.50") << QList<int>{120, 150, 120, 50};
        QTest::newRow("*OPC?") << QByteArray("APPL 1,1;*OPC?;VOLT?") << QByteArray("1;1.0")
                               << QList<int>{10, 100};
        QTest::newRow("*OPC? between settings")
            << QByteArray("VOLT 1;*OPC?;VOLT 2") << QByteArray("1") << QList<int>{10, 150, 20, 150};
        QTest::newRow("*OPC? after off")
            << QByteArray("OUTP OFF;*OPC?;VOLT 12") << QByteArray("1") << QList<int>{0, 0, 120, 0};
        // The query held back for the setting keeps the path it was written on.
        QTest::newRow("query on a path after a setting")
            << QByteArray("SOUR:VOLT 6;VOLT:LEV?") << QByteArray("6.0") << QList<int>{60, 150};
        QTest::newRow("*WAI") << QByteArray("VOLT 1;*WAI;CURR 1") << QByteArray()
                              << QList<int>{10, 150, 10, 100};
        QTest::newRow("error after") << QByteArray("VOLT 30;SYST:ERR?")
                                     << QByteArray("-222,\"Data out of range\"") << QList<int>{};
    }
    void commandsActInOrder() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, applied);
        Client client;
        QCOMPARE(client.send(line + '\n'), answer.isEmpty() ? QByteArray() : answer + '\n');
        QCOMPARE(client.supply.applied, applied);
    }

    // A line that sets the supply stops at its setting: the answers of the lines before it go
    // out at once, its own and those of the bytes after it only once the setting is settled.
    void lineWaitsForItsSetting() {
        Client client;
        Session& session = client.session;
        QCOMPARE(session.receive("*TST?\nVOLT 1;VOLT?\nCURR?\nCURR 1\n*OPC?\n"), "0\n");
        QCOMPARE(session.pendingSetting(), std::optional<Codes>(Codes{10, 150}));
        QCOMPARE(session.settle(client.supply.make({10, 150})), "1.0\n1.50\n");
        QCOMPARE(session.pendingSetting(), std::optional<Codes>(Codes{10, 100}));
        client.supply.result = SettingResult::Failed;
        QCOMPARE(session.settle(client.supply.make({10, 100})), "1\n");
        QCOMPARE(session.pendingSetting(), std::nullopt);
        QCOMPARE(client.errors(), QByteArrayList{"-240,\"Hardware error\""});
        QCOMPARE(session.settle(SettingResult::Confirmed), std::string());  // none pending
        QCOMPARE(client.supply.applied, (QList<int>{10, 150, 10, 100}));
    }

    void lines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answers");
        QTest::newRow("joined") << QByteArray("*IDN?;VOLT?;CURR?;MEAS:VOLT?\n")
                                << QByteArray(
                                       "zdroj,Zdroj 0-24V 0-2A,FT4PS01,0.1.0;12.3;1.50;12.0\n");
        QTest::newRow("a line each") << QByteArray("VOLT?\nCURR?\n") << QByteArray("12.3\n1.50\n");
        QTest::newRow("crlf") << QByteArray("VOLT?;CURR?\r\nOUTP?\r\n")
                              << QByteArray("12.3;1.50\n1\n");
        QTest::newRow("cr") << QByteArray("VOLT?;CURR?\rOUTP?\r") << QByteArray("12.3;1.50\n1\n");
        QTest::newRow("cr, crlf, lf cr")
            << QByteArray("VOLT?\r\r\nCURR?\n\rOUTP?\n") << QByteArray("12.3\n1.50\n1\n");
        QTest::newRow("path: MEAS:CURR?")
            << QByteArray("MEAS:VOLT?;CURR?\n") << QByteArray("12.0;" + kNaN + "\n");
        QTest::newRow("path: back to the root")
            << QByteArray("MEAS:VOLT?;:CURR?\n") << QByteArray("12.0;1.50\n");
        QTest::newRow("path: past a common command")
            << QByteArray("MEAS:VOLT?;*TST?;CURR?\n") << QByteArray("12.0;0;" + kNaN + "\n");
        QTest::newRow("path: a line starts at the root")
            << QByteArray("MEAS:VOLT?\nCURR?\n") << QByteArray("12.0\n1.50\n");
        QTest::newRow("path: SYST:ERR? twice")
            << QByteArray("SYST:ERR?;SYST:ERR?;ERR?\n")
            << QByteArray("0,\"No error\";-113,\"Undefined header\"\n");
        QTest::newRow("path: STAT:QUES")
            << QByteArray("STAT:QUES:ENAB 2;ENAB?;COND?\n") << QByteArray("2;0\n");
        QTest::newRow("blank lines")
            << QByteArray("\n\r\n   \n\t\r\nVOLT?\n\n") << QByteArray("12.3\n");
        QTest::newRow("empty commands")
            << QByteArray(";;VOLT?;; ;CURR?;\n") << QByteArray("12.3;1.50\n");
        QTest::newRow("a failing query between")
            << QByteArray("VOLT?;FOO?;CURR?\n") << QByteArray("12.3;1.50\n");
        QTest::newRow("only failing queries") << QByteArray("FOO?;VOLT? 1\n") << QByteArray();
        QTest::newRow("no queries") << QByteArray("SYST:REM;*CLS\n") << QByteArray();
        QTest::newRow("no newline yet") << QByteArray("VOLT?") << QByteArray();
        QTest::newRow("a semicolon in a string")
            << QByteArray("VOLT \";CURR?\";VOLT?\n") << QByteArray("12.3\n");
    }
    void lines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answers);
        Client client;
        QCOMPARE(client.send(bytes), answers);
    }

    void identityOfTheBridge_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("none") << QByteArray("") << QByteArray("0");
        QTest::newRow("plain") << QByteArray("A1B2") << QByteArray("A1B2");
        QTest::newRow("separators") << QByteArray("A,B;C\nD E") << QByteArray("A_B_C_D_E");
    }
    void identityOfTheBridge() {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, field);
        Client client;
        client.supply.serial = serial.toStdString();
        QCOMPARE(client.send("*IDN?\n"), "zdroj,Zdroj 0-24V 0-2A," + field + ",0.1.0\n");
    }

    // After a trip the supply reports 0 V; what it was set to stays what VOLT? answers and what a
    // lone CURR keeps.
    void programmedIsNotReported() {
        Client client;
        client.supply.setting = Codes{120, 100};
        client.supply.actual = Codes{0, 100};
        client.supply.tripped = true;
        QCOMPARE(client.send("VOLT?;CURR?;APPL?;MEAS:VOLT?\n"), "12.0;1.00;12.0,1.00;0.0\n");
        QCOMPARE(client.send("CURR 1.5\n"), QByteArray());
        QCOMPARE(client.supply.applied, (QList<int>{120, 150}));
    }

    void nothingKnownYet() {
        Client client;
        client.supply.setting.reset();
        client.supply.actual.reset();
        QCOMPARE(client.send("VOLT?;CURR?;APPL?;MEAS:VOLT?;CURR?\n"),
                 kNaN + ';' + kNaN + ';' + kNaN + ',' + kNaN + ';' + kNaN + ';' + kNaN + '\n');
    }

    // Sixteen places; the seventeenth error and later turn the last place into -350.
    void errorQueueOverflows() {
        Client client;
        for (int i = 0; i < 20; ++i) client.send("FOO\n");
        QByteArrayList expected;
        for (int i = 0; i < 15; ++i) expected << kUndefinedHeader;
        expected << "-350,\"Queue overflow\"";
        QCOMPARE(client.send("SYST:ERR:COUN?\n"), "16\n");
        QCOMPARE(client.send("SYST:ERR:ALL?\n"), expected.join(',') + '\n');
        QCOMPARE(client.send("SYST:ERR:COUN?;ALL?\n"), "0;0,\"No error\"\n");

        for (int i = 0; i < 16; ++i) client.send("VOLT 99\n");
        expected.clear();
        for (int i = 0; i < 16; ++i) expected << kOutOfRange;
        QCOMPARE(client.errors(), expected);  // full, not over
    }

    // Each class of error sets its own bit of *ESR?, which reading clears.
    void eventStatusBits_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("events");
        QTest::newRow("command error") << QByteArray("FOO") << 0x20;
        QTest::newRow("numeric error") << QByteArray("VOLT x") << 0x20;
        QTest::newRow("execution error") << QByteArray("VOLT 99") << 0x10;
        QTest::newRow("device-dependent error")
            << QByteArray(5000, ' ') << 0x08;  // -363 for a line past 4 KiB
        QTest::newRow("both") << QByteArray("FOO;VOLT 99") << 0x30;
        QTest::newRow("operation complete") << QByteArray("*OPC") << 0x01;
        QTest::newRow("none") << QByteArray("VOLT 1") << 0;
    }
    void eventStatusBits() {
        QFETCH(QByteArray, line);
        QFETCH(int, events);
        Client client;
        client.send(line + '\n');
        QCOMPARE(client.send("*ESR?\n"), QByteArray::number(events) + '\n');
        QCOMPARE(client.send("*ESR?\n"), "0\n");
    }

    // The status byte's summaries, after lines that set the registers (a trip polled first
    // where `tripped`); the last line's answers are those of its *STB?.
    void statusByte_data() {
        QTest::addColumn<bool>("tripped");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("answer");
        auto row = [](const char* name, bool tripped, const char* lines, const char* answer) {
            QTest::newRow(name) << tripped << QByteArray(lines) << QByteArray(answer);
        };
        row("nothing", false, "*STB?", "0");
        row("an error queued", false, "FOO\n*STB?", "4");
        row("an error read", false, "FOO\nSYST:ERR?\n*STB?", "0");
        row("an enabled event", false, "*ESE 32\nFOO\n*STB?", "36");
        row("an event not enabled", false, "*ESE 16\nFOO\n*STB?", "4");
        row("the event read", false, "*ESE 32\nFOO\n*ESR?\nSYST:ERR?\n*STB?", "0");
        row("an answer waiting", false, "*IDN?;*STB?", "zdroj,Zdroj 0-24V 0-2A,FT4PS01,0.1.0;16");
        row("answers sent", false, "*IDN?\n*STB?", "0");
        row("a trip not enabled", true, "*STB?", "0");
        row("a trip enabled", true, "STAT:QUES:ENAB 2\n*STB?", "8");
        row("another bit enabled", true, "STAT:QUES:ENAB 4\n*STB?", "0");
        row("the trip read", true, "STAT:QUES:ENAB 2\nSTAT:QUES?\n*STB?", "0");
        row("service request", true, "STAT:QUES:ENAB 2\n*SRE 8\n*STB?", "72");
        row("service request, other bits", true, "STAT:QUES:ENAB 2\n*SRE 36\n*STB?", "8");
        row("preset", true, "STAT:QUES:ENAB 2\n*SRE 8\nSTAT:PRES\n*STB?", "0");
        row("clear keeps the enables", false, "*ESE 32\n*CLS\nFOO\n*STB?", "36");
    }
    void statusByte() {
        QFETCH(bool, tripped);
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, answer);
        Client client;
        if (tripped) client.poll(true);
        const QByteArray answers = client.send(lines + '\n');
        QCOMPARE(answers.split('\n').at(answers.count('\n') - 1), answer);
    }

    // The registers' masks as set and read back; STAT:PRES clears SCPI's, *CLS none.
    void registers_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArrayList>("errors");
        auto reads = [](const char* line, const char* answer) {
            QTest::newRow(line) << QByteArray(line) << QByteArray(answer) << kNoErrors;
        };
        auto fails = [](const char* line, const char* answer) {
            QTest::newRow(line) << QByteArray(line) << QByteArray(answer)
                                << QByteArrayList{kOutOfRange};
        };
        reads("*ESE 255;*ESE?", "255");
        reads("*SRE 255;*SRE?", "191");  // bit 6 is the summary itself
        reads("*SRE 1.5;*SRE?", "2");
        reads("STAT:QUES:ENAB 65535;ENAB?", "32767");  // bit 15 is never used
        reads("STAT:OPER:ENAB 7;ENAB?", "7");
        reads("STAT:QUES:ENAB 2;:STAT:OPER:ENAB 7;:STAT:PRES;QUES:ENAB?;:STAT:OPER:ENAB?", "0;0");
        reads("*ESE 4;*SRE 8;STAT:PRES;*ESE?;*SRE?", "4;8");
        reads("*ESE 4;*SRE 8;STAT:QUES:ENAB 2;*CLS;*ESE?;*SRE?;ENAB?", "4;8;2");
        fails("*ESE 256;*ESE?", "0");
        fails("*SRE -1;*SRE?", "0");
        fails("STAT:QUES:ENAB 65536;ENAB?", "0");
    }
    void registers() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, errors);
        Client client;
        QCOMPARE(client.send(line + '\n'), answer + '\n');
        QCOMPARE(client.errors(), errors);
    }

    void clearStatus() {
        Client client;
        client.poll(true);
        client.send("FOO;VOLT 99;*OPC\n");
        QCOMPARE(client.send("*CLS;*STB?;*ESR?;STAT:QUES?;:SYST:ERR:COUN?\n"), "0;0;0;0\n");
    }

    // The questionable event latches a rise of the fuse, seen by a poll or by a query, until it is
    // read; a fuse that stays tripped is no new event.
    void questionableEvent() {
        Client client;
        client.poll(true);
        client.poll(false);
        QCOMPARE(client.send("STAT:QUES:COND?;EVEN?;EVEN?\n"), "0;2;0\n");

        client.poll(true);
        client.poll(true);
        QCOMPARE(client.send("STAT:QUES?\n"), "2\n");
        client.poll(true);
        QCOMPARE(client.send("STAT:QUES?;QUES:COND?\n"), "0;2\n");

        client.poll(false);
        client.supply.tripped = true;  // seen as it is read, before the session is told
        QCOMPARE(client.send("CURR:PROT:TRIP?;:OUTP:PROT:TRIP?;:OUTP?;:STAT:QUES?\n"), "1;1;0;2\n");
    }

    // The lock's and the watchdog's commands, with the lock free, held by this client or by
    // another ("SCPI 10.0.0.2:5000"), the watchdog tripped or not: the answer, the errors, and
    // the fake's state after the line.
    void access_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("tripped");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArrayList>("errors");
        QTest::addColumn<QString>("after");  // holder, armed, delay, tripped
        const QString other = "SCPI 10.0.0.2:5000";
        const QByteArray heldByOther = "-203,\"Command protected; held by SCPI 10.0.0.2:5000\"";
        auto row = [&](const char* name, const QString& holder, bool tripped, const char* line,
                       const QByteArray& answer, const QByteArrayList& errors,
                       const QString& after) {
            QTest::newRow(name) << holder << tripped << QByteArray(line) << answer << errors
                                << after;
        };
        row("granted when free", "", false, "SYST:LOCK?;LOCK:OWN?", "1;\"SCPI 127.0.0.1:40000\"",
            kNoErrors, "me 0 10 0");
        row("granted again to its owner", "me", false, "SYST:LOCK:REQ?", "1", kNoErrors,
            "me 0 10 0");
        row("refused while another holds it", other, false, "SYST:LOCK?;LOCK:OWNER?",
            "0;\"" + other.toUtf8() + "\"", kNoErrors, other + " 0 10 0");
        row("no owner", "", false, "SYST:LOCK:OWN?", "NONE", kNoErrors, " 0 10 0");
        row("released by its owner", "me", false, "SYST:LOCK:REL;OWN?", "NONE", kNoErrors,
            " 0 10 0");
        row("a release by another leaves it", other, false, "SYST:LOCK:REL", "", kNoErrors,
            other + " 0 10 0");
        row("armed", "", false, "OUTP:PROT:WDOG ON;WDOG?", "1", kNoErrors, " 1 10 0");
        row("armed by 1", "", false, "OUTPUT:PROTECTION:WDOG:STATE 1", "", kNoErrors, " 1 10 0");
        row("delay", "", false, "OUTP:PROT:WDOG:DEL 2;DEL?", "2", kNoErrors, " 0 2 0");
        row("delay with a unit", "", false, "OUTP:PROT:WDOG:DEL 1500 ms", "", kNoErrors, " 0 2 0");
        row("delay at most", "", false, "OUTP:PROT:WDOG:DEL 3600", "", kNoErrors, " 0 3600 0");
        row("delay of 0", "", false, "OUTP:PROT:WDOG:DEL 0", "", {kOutOfRange}, " 0 10 0");
        row("delay over an hour", "", false, "OUTP:PROT:WDOG:DEL 3601", "", {kOutOfRange},
            " 0 10 0");
        row("delay not a number", "", false, "OUTP:PROT:WDOG:DEL soon", "",
            {"-141,\"Invalid character data\""}, " 0 10 0");
        row("the watchdog under another's lock", other, false, "OUTP:PROT:WDOG ON;:OUTP:PROT:CLE",
            "", {heldByOther, heldByOther}, other + " 0 10 0");
        row("cleared", "", true, "OUTP:PROT:CLE;:STAT:QUES:COND?", "0", kNoErrors, " 0 10 0");
        row("cleared by the owner", "me", true, "OUTP:PROT:CLE", "", kNoErrors, "me 0 10 0");
        row("not cleared under another's lock", other, true, "OUTP:PROT:CLE;:STAT:QUES:COND?",
            "1024", {heldByOther}, other + " 0 10 1");
    }
    void access() {
        QFETCH(QString, holder);
        QFETCH(bool, tripped);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, errors);
        QFETCH(QString, after);
        GuardedClient client;
        if (!holder.isEmpty()) client.access.holder = holder.toStdString();
        client.access.tripped = tripped;
        QCOMPARE(client.send(line + '\n'), answer.isEmpty() ? answer : answer + '\n');
        QCOMPARE(client.errors(), errors);
        const FakeAccess& a = client.access;
        QCOMPARE(QString::fromStdString(a.holder.value_or("")) +
                     QString(" %1 %2 %3").arg(int(a.armed)).arg(a.delaySeconds).arg(int(a.tripped)),
                 after);
        QVERIFY(client.supply.applied.isEmpty());
    }

    // A setting the model refused is -203 with why, and the line runs on; without the lock and
    // the watchdog (a session on no model) their commands do not exist.
    void refusedSetting_data() {
        QTest::addColumn<bool>("tripped");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("held by another")
            << false << QByteArray("-203,\"Command protected; held by SCPI 10.0.0.2:5000\"");
        QTest::newRow("watchdog tripped")
            << true << QByteArray("-203,\"Command protected; watchdog tripped, OUTP:PROT:CLE\"");
    }
    void refusedSetting() {
        QFETCH(bool, tripped);
        QFETCH(QByteArray, error);
        GuardedClient client;
        client.access.holder = "SCPI 10.0.0.2:5000";
        client.access.tripped = tripped;
        client.supply.result = SettingResult::Refused;
        QCOMPARE(client.send("VOLT 5;*OPC?;VOLT?\n"), "1;12.3\n");
        QCOMPARE(client.errors(), QByteArrayList{error});
        QCOMPARE(client.send("*ESR?\n"), "16\n");  // an execution error

        Client unguarded;
        QCOMPARE(unguarded.send("SYST:LOCK?;:OUTP:PROT:WDOG?\n"), kNoAnswer);
        QCOMPARE(unguarded.errors(), (QByteArrayList{kUndefinedHeader, kUndefinedHeader}));
    }

    // The watchdog's trip is bit 10 of the questionable register beside the fuse's bit 1: a
    // condition while latched, an event until read; a trip before the client came is no event.
    void watchdogBit() {
        GuardedClient client;
        client.poll(true);
        client.access.tripped = true;
        client.session.noteWatchdog(true);
        QCOMPARE(client.send("STAT:QUES:COND?;EVEN?;EVEN?\n"), "1026;1026;0\n");
        client.poll(false);
        QCOMPARE(client.send("STAT:QUES:COND?\n"), "1024\n");
        client.access.tripped = false;
        client.session.noteWatchdog(false);
        QCOMPARE(client.send("STAT:QUES:COND?;EVEN?\n"), "0;0\n");

        FakeSupply supply;
        FakeAccess access;
        access.tripped = true;
        Session late(supply, "0.1.0", &access);
        QCOMPARE(late.receive("STAT:QUES:COND?;EVEN?\n"), "1024;0\n");
    }

    // The supply lost is bit 9 of the questionable register, latched as the fuse's bit is, and
    // beside it: a trip and a loss show together, and each goes with its own cause.
    void supplyLostIsQuestionable() {
        Client client;
        client.poll(true);
        client.supply.lost = true;
        client.session.noteSupplyLost(true);
        QCOMPARE(client.send("STAT:QUES:COND?;EVEN?;EVEN?\n"), "514;514;0\n");
        client.session.noteSupplyLost(false);
        client.supply.lost = false;
        QCOMPARE(client.send("STAT:QUES:COND?;EVEN?\n"), "2;0\n");
        // A loss and its return between two reads is still an event.
        client.session.noteSupplyLost(true);
        client.session.noteSupplyLost(false);
        client.poll(false);
        QCOMPARE(client.send("STAT:QUES:COND?;EVEN?\n"), "0;512\n");
        // Seen as it is read, before the session is told; enabled, it reaches the status byte.
        client.supply.lost = true;
        QCOMPARE(client.send("STAT:QUES:ENAB 512;COND?\n"), "512\n");
        QCOMPARE(client.send("*STB?\n"), "8\n");
    }

    // A trip or a loss before the client came shows in the condition, not as an event.
    void beforeTheClient_data() {
        QTest::addColumn<bool>("tripped");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("tripped") << true << false << QByteArray("2;0\n");
        QTest::newRow("lost") << false << true << QByteArray("512;0\n");
    }
    void beforeTheClient() {
        QFETCH(bool, tripped);
        QFETCH(bool, lost);
        QFETCH(QByteArray, answer);
        FakeSupply supply;
        supply.tripped = tripped;
        supply.lost = lost;
        Session session(supply, "0.1.0");
        QCOMPARE(QByteArray::fromStdString(session.receive("STAT:QUES:COND?;EVEN?\n")), answer);
    }

    // A line past 4 KiB is one -363, and the next line is served as usual.
    void longLine_data() {
        QTest::addColumn<int>("length");  // of the line before its newline
        QTest::addColumn<bool>("overrun");
        QTest::newRow("4 KiB") << 4096 << false;
        QTest::newRow("4 KiB + 1") << 4097 << true;
        QTest::newRow("100 kB") << 100'000 << true;
    }
    void longLine() {
        QFETCH(int, length);
        QFETCH(bool, overrun);
        Client client;
        const QByteArray line = "VOLT?" + QByteArray(length - 5, ' ');
        QCOMPARE(client.send(line.left(length / 2)), QByteArray());
        QVERIFY(client.session.bufferedBytes() <= Session::kLineLimit);
        QCOMPARE(client.send(line.mid(length / 2) + "\r\nCURR?\n"),
                 overrun ? QByteArray("1.50\n") : QByteArray("12.3\n1.50\n"));
        QCOMPARE(client.session.bufferedBytes(), std::size_t{0});
        QCOMPARE(client.errors(),
                 overrun ? QByteArrayList{"-363,\"Input buffer overrun\""} : kNoErrors);
    }

    // However the bytes are split (a CRLF too), the answers and the exchanges are the same.
    void splitAnywhere() {
        const QByteArray conversation =
            "*IDN?\r\nVOLT 12;CURR 0.5\rVOLT?;CURR?\n\nFOO;SYST:ERR?\r\nAPPL 5.05,0.005;*OPC?\r\n"
            "VOLT \"a;b\";SYST:ERR?\r*ESR?\r\r\nCURR 1;MEAS:VOLT?;CURR?\n";
        Client whole;
        const QByteArray expected = whole.send(conversation);
        QCOMPARE(expected,
                 "zdroj,Zdroj 0-24V 0-2A,FT4PS01,0.1.0\n12.0;0.50\n-113,\"Undefined header\"\n1\n"
                 "-104,\"Data type error\"\n32\n12.0;" +
                     kNaN + '\n');
        QCOMPARE(whole.supply.applied, (QList<int>{120, 50, 51, 1, 51, 100}));
        for (int at = 0; at <= conversation.size(); ++at) {
            Client split;
            QByteArray answers = split.send(conversation.left(at));
            answers += split.send(conversation.mid(at));
            QVERIFY2(answers == expected, qPrintable(QString("split at %1").arg(at)));
            QCOMPARE(split.supply.applied, whole.supply.applied);
        }
        Client byteByByte;
        QByteArray answers;
        for (char c : conversation) answers += byteByByte.send(QByteArray(1, c));
        QCOMPARE(answers, expected);
    }

    // The list's commands and queries: what the lines before leave, what a query answers, and
    // the errors (a command in error leaves the list as it was).
    void listDefinition_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArrayList>("errors");
        auto row = [](const char* name, const char* lines, const char* query,
                      const QByteArray& answer, const QByteArrayList& errors = {}) {
            QTest::newRow(name) << QByteArray(lines) << QByteArray(query) << answer << errors;
        };
        row("defaults", "", "LIST:VOLT?;CURR?;DWEL?;COUN?;POIN?;TRIP?;END?;STEP?",
            kNaN + ';' + kNaN + ';' + kNaN + ";1;0;STOP;OFF;0");
        row("volts", "LIST:VOLT 1,2.55,24,500mV,MAX,MIN", "LIST:VOLT?",
            "1.0,2.6,24.0,0.5,24.0,0.0");
        row("amperes", "SOUR:LIST:CURR:LEV 0.5,2,10mA", "LIST:CURR?", "0.50,2.00,0.01");
        row("dwells", "LIST:DWEL 0.25,1,3600,1500ms,MIN", "LIST:DWEL?",
            "0.250,1.000,3600.000,1.500,0.250");
        row("count", "LIST:COUN 3", "LIST:COUN?", "3");
        row("count infinite", "LIST:COUN INF", "LIST:COUN?", "9.9E+37");
        row("count most", "LIST:COUN MAX", "LIST:COUN?", "1000000");
        row("on trip and end", "LIST:TRIP CONT;END HOLD", "LIST:TRIP?;END?", "CONT;HOLD");
        row("back to stop and off", "LIST:TRIP CONT;END HOLD;TRIP STOP;END OFF", "LIST:TRIP?;END?",
            "STOP;OFF");
        row("points: the longest list", "LIST:VOLT 1,2,3;CURR 1;DWEL 1", "LIST:POIN?", "3");
        row("path: LIST:CURR, not CURR", "LIST:VOLT 1;CURR 2", "LIST:CURR?;:CURR?", "2.00;1.50");
        const QByteArray outOfRange = kOutOfRange;
        row("volts off the grid", "LIST:VOLT 1;:LIST:VOLT 2,24.1", "LIST:VOLT?", "1.0",
            {outOfRange});
        row("volts below zero", "LIST:VOLT -1", "LIST:VOLT?", kNaN, {outOfRange});
        row("amperes off the grid", "LIST:CURR 2.01", "LIST:CURR?", kNaN, {outOfRange});
        row("volts not a number", "LIST:VOLT 1,ON", "LIST:VOLT?", kNaN,
            {"-141,\"Invalid character data\""});
        row("dwell too short", "LIST:DWEL 1,0.249", "LIST:DWEL?", kNaN, {outOfRange});
        row("dwell too long", "LIST:DWEL 3600.001", "LIST:DWEL?", kNaN, {outOfRange});
        row("count zero", "LIST:COUN 0", "LIST:COUN?", "1", {outOfRange});
        row("count too many", "LIST:COUN 1000001", "LIST:COUN?", "1", {outOfRange});
        row("count of two", "LIST:COUN 1,2", "LIST:COUN?", "1", {"-108,\"Parameter not allowed\""});
        row("no values", "LIST:VOLT", "LIST:VOLT?", kNaN, {"-109,\"Missing parameter\""});
        row("trip word", "LIST:TRIP MAYBE", "LIST:TRIP?", "STOP",
            {"-141,\"Invalid character data\""});
        row("end number", "LIST:END 1", "LIST:END?", "OFF", {"-104,\"Data type error\""});
        row("volts appended", "LIST:VOLT 1;VOLT:APP 2,3;:SOUR:LIST:VOLT:LEV:APP 4", "LIST:VOLT?",
            "1.0,2.0,3.0,4.0");
        row("amperes and dwells appended", "LIST:CURR:APP 1;APP 2;:LIST:DWEL 1;DWEL:APP 0.5",
            "LIST:CURR?;DWEL?", "1.00,2.00;1.000,0.500");
        row("appended off the grid", "LIST:VOLT 1;VOLT:APP 2,25", "LIST:VOLT?", "1.0",
            {outOfRange});
        row("LIST:VOLT after appending starts anew", "LIST:VOLT 1;VOLT:APP 2;:LIST:VOLT 3",
            "LIST:VOLT?", "3.0");
        // Five lines of 2,000 values on one: the fifth would pass 10,000 steps and adds none.
        QByteArray many = "LIST:VOLT 1\n";
        for (int line = 0; line < 5; ++line)
            many += "LIST:VOLT:APP " + QByteArray("1,").repeated(1999) + "1\n";
        QTest::newRow("appended past the most steps")
            << many.chopped(1) << QByteArray("LIST:POIN?") << QByteArray("8001")
            << QByteArrayList{"-223,\"Too much data\""};
    }
    void listDefinition() {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, errors);
        GuardedClient client;
        QCOMPARE(client.send(lines + '\n'), QByteArray());
        QCOMPARE(client.send(query + '\n'), answer + '\n');
        QCOMPARE(client.errors(), errors);
        QCOMPARE(client.supply.applied, QList<int>());
    }

    // The starts of the steps as the service recorded them, read from a number on: each with
    // its number, step, round, planned start and lateness; what the record no longer holds
    // counted as missed; numbers past the latest and wrong ones refused.
    void listStepStarts_data() {
        QTest::addColumn<int>("starts");  // recorded before the query
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("head");  // the answer's first fields
        QTest::addColumn<int>("fields");       // in the whole answer
        QTest::addColumn<QByteArrayList>("errors");
        const auto row = [](const char* name, int starts, const char* query, const char* head,
                            int fields, const QByteArrayList& errors = {}) {
            QTest::newRow(name) << starts << QByteArray(query) << QByteArray(head) << fields
                                << errors;
        };
        row("none yet", 0, "LIST:STEP:STAR? 0", "0,0", 2);
        row("from 0", 3, "LIST:STEP:STAR? 0",
            "3,0,1,1,1,1767420000.000,-0.000005,2,2,1,1767420000.250,0.000032,3,3,1,"
            "1767420000.500,0.000069",
            17);
        row("after the second", 3, "SOUR:LIST:STEP:STAR? 2", "3,0,3,3,1,1767420000.500,0.000069",
            7);
        row("the steps of the next round", 6, "LIST:STEP:STAR? 4", "6,0,5,2,2,", 12);
        row("at the latest", 3, "LIST:STEP:STAR? 3", "3,0", 2);
        row("without a number: the latest alone", 3, "LIST:STEP:STAR?", "3,0", 2);
        row("past the end", 3, "LIST:STEP:STAR? 4", "", 0, {kOutOfRange});
        row("overflowed: the oldest kept, the rest missed", 1003, "LIST:STEP:STAR? 1",
            "1003,2,4,1,2,", 2 + 5 * 1000);
        row("all kept past the overflow", 1003, "LIST:STEP:STAR? 1000", "1003,0,1001,", 2 + 5 * 3);
        row("below zero", 3, "LIST:STEP:STAR? -1", "", 0, {kOutOfRange});
        row("a word", 3, "LIST:STEP:STAR? ON", "", 0, {"-141,\"Invalid character data\""});
        row("two numbers", 3, "LIST:STEP:STAR? 1,2", "", 0, {"-108,\"Parameter not allowed\""});
    }
    void listStepStarts() {
        QFETCH(int, starts);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, head);
        QFETCH(int, fields);
        QFETCH(QByteArrayList, errors);
        GuardedClient client;
        // Three steps a round, a quarter second apart, each 37 us later than the one before.
        for (int i = 0; i < starts; ++i)
            client.supply.history.noteStep(std::size_t(i % 3), i / 3, 1767420000000LL + 250 * i,
                                           37LL * i - 5);
        const QByteArray answer = client.send(query + '\n').chopped(fields ? 1 : 0);
        QVERIFY2(answer.startsWith(head), answer.left(200).constData());
        QCOMPARE(answer.isEmpty() ? 0 : int(answer.count(',')) + 1, fields);
        QCOMPARE(client.errors(), errors);
    }

    // How the last list ended, as the service noted it: before any, while one runs, each end.
    void listEndReason_data() {
        QTest::addColumn<zdroj::scpi::ListState>("state");
        QTest::addColumn<QByteArray>("answer");
        using zdroj::scpi::ListState;
        QTest::newRow("none yet") << ListState::None << QByteArray("NONE");
        QTest::newRow("running") << ListState::Running << QByteArray("RUN");
        QTest::newRow("completed") << ListState::Completed << QByteArray("COMP");
        QTest::newRow("aborted") << ListState::Aborted << QByteArray("ABOR");
        QTest::newRow("tripped") << ListState::Tripped << QByteArray("TRIP");
        QTest::newRow("lost") << ListState::Lost << QByteArray("LOST");
        QTest::newRow("watchdog") << ListState::WatchdogTripped << QByteArray("WDOG");
    }
    void listEndReason() {
        QFETCH(zdroj::scpi::ListState, state);
        QFETCH(QByteArray, answer);
        GuardedClient client;
        if (state == zdroj::scpi::ListState::Running)
            client.supply.history.noteStarted();
        else if (state != zdroj::scpi::ListState::None)
            client.supply.history.noteEnded(state);
        QCOMPARE(client.send("LIST:END:REAS?;:LIST:END?\n"), answer + ";OFF\n");
    }

    // Without the model's access there is no list to define or start.
    void listNeedsTheModel() {
        Client client;
        QCOMPARE(client.send("LIST:VOLT 1;LIST:POIN?;INIT;ABOR\n"), QByteArray());
        QCOMPARE(client.errors(), QByteArrayList(4, kUndefinedHeader));
    }

    // INIT makes the steps of the lists: one value stands for every step; lengths that differ,
    // no list, and the model's refusals start nothing.
    void initiate_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<ListRefusal>("refusal");
        QTest::addColumn<QList<int>>("steps");  // voltage code, current code, dwell ms of each
        QTest::addColumn<QByteArrayList>("errors");
        const QByteArray define = "LIST:VOLT 1,2,3;CURR 0.5;DWEL 1\n";
        QTest::newRow("one current for all")
            << define << ListRefusal::None << QList<int>{10, 50, 1000, 20, 50, 1000, 30, 50, 1000}
            << kNoErrors;
        QTest::newRow("one voltage for all, a dwell each")
            << QByteArray("LIST:VOLT 5;CURR 1,2;DWEL 0.25,2\n") << ListRefusal::None
            << QList<int>{50, 100, 250, 50, 200, 2000} << kNoErrors;
        QTest::newRow("one step") << QByteArray("LIST:VOLT 5;CURR 1;DWEL 1\n") << ListRefusal::None
                                  << QList<int>{50, 100, 1000} << kNoErrors;
        const QByteArray differ = "-221,\"Settings conflict; list lengths differ\"";
        QTest::newRow("volts and amperes differ")
            << QByteArray("LIST:VOLT 1,2;CURR 1,2,1.5;DWEL 1\n") << ListRefusal::None
            << QList<int>{} << QByteArrayList{differ};
        QTest::newRow("dwells differ")
            << QByteArray("LIST:VOLT 1,2,3;CURR 1;DWEL 1,2\n") << ListRefusal::None << QList<int>{}
            << QByteArrayList{differ};
        QTest::newRow("no amperes") << QByteArray("LIST:VOLT 1,2;DWEL 1\n") << ListRefusal::None
                                    << QList<int>{} << QByteArrayList{differ};
        QTest::newRow("no dwell") << QByteArray("LIST:VOLT 1;CURR 1\n") << ListRefusal::None
                                  << QList<int>{} << QByteArrayList{differ};
        QTest::newRow("nothing defined")
            << QByteArray() << ListRefusal::None << QList<int>{}
            << QByteArrayList{"-221,\"Settings conflict; no list defined\""};
        QTest::newRow("locked") << define << ListRefusal::Locked << QList<int>{}
                                << QByteArrayList{"-203,\"Command protected; held by Okno\""};
        QTest::newRow("watchdog")
            << define << ListRefusal::WatchdogTripped << QList<int>{}
            << QByteArrayList{"-203,\"Command protected; watchdog tripped, OUTP:PROT:CLE\""};
        QTest::newRow("a list runs") << define << ListRefusal::ListRunning << QList<int>{}
                                     << QByteArrayList{"-203,\"Command protected; list running\""};
        QTest::newRow("supply lost") << define << ListRefusal::SupplyLost << QList<int>{}
                                     << QByteArrayList{"-240,\"Hardware error; supply lost\""};
    }
    void initiate() {
        QFETCH(QByteArray, lines);
        QFETCH(ListRefusal, refusal);
        QFETCH(QList<int>, steps);
        QFETCH(QByteArrayList, errors);
        GuardedClient client;
        client.access.refusal = refusal;
        if (refusal == ListRefusal::Locked) client.access.holder = "Okno";
        QCOMPARE(client.send(lines + "LIST:COUN 3;END HOLD;TRIP CONT;:INIT:IMM\n"), QByteArray());
        const QByteArrayList seen = client.errors();
        QVERIFY2(seen == errors, seen.join(' ').constData());
        QCOMPARE(client.supply.applied, QList<int>());  // the engine makes the settings
        QCOMPARE(client.access.started.has_value(), !steps.isEmpty());
        if (!client.access.started) return;
        const ListRun& run = *client.access.started;
        QList<int> made;
        for (const auto& step : run.steps)
            made << step.codes.voltageCode << step.codes.currentCode << int(step.dwell.count());
        QCOMPARE(made, steps);
        QCOMPARE(run.count, std::optional<long long>(3));
        QVERIFY(run.holdAtEnd);
        QVERIFY(run.continueOnTrip);
    }

    // *OPC? and *WAI after INIT, in its line or a later one, wait for the list's end: the answers
    // and the lines after them come once it has ended. Without a list of its own, nothing waits.
    void operationCompleteWaitsForTheList_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("atEnd");
        QTest::newRow("INIT;*OPC?") << QByteArray("INIT;*OPC?;VOLT?\n") << QByteArray("CURR?\n")
                                    << QByteArray("1;12.3\n1.50\n");
        QTest::newRow("*OPC? a line later")
            << QByteArray("INIT\n") << QByteArray("*OPC?\nCURR?\n") << QByteArray("1\n1.50\n");
        QTest::newRow("*WAI") << QByteArray("INIT;*WAI;VOLT?\n") << QByteArray()
                              << QByteArray("12.3\n");
    }
    void operationCompleteWaitsForTheList() {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, atEnd);
        GuardedClient client;
        QCOMPARE(client.send("LIST:VOLT 1;CURR 1;DWEL 1\n" + start), QByteArray());
        QCOMPARE(client.send(after), QByteArray());
        QVERIFY(client.session.waitsForList());
        QCOMPARE(client.endList(), atEnd);
        QVERIFY(!client.session.waitsForList());
        QCOMPARE(client.send("*OPC?\n"), "1\n");  // ended: nothing to wait for
    }
    void operationCompleteOfAnothersList() {
        GuardedClient client;
        client.supply.running = true;  // another client's
        QCOMPARE(client.send("*OPC?\n"), "1\n");
    }

    // An ABOR or a *RST in a line after the one that waits stops the list, so the client is not
    // left waiting for an end it cannot bring; they run in turn once it has ended.
    void abortWhileWaiting_data() {
        QTest::addColumn<QByteArray>("later");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QList<int>>("applied");
        QTest::newRow("ABOR") << QByteArray("ABOR\nVOLT?\n") << QByteArray("1\n12.3\n")
                              << QList<int>{};
        QTest::newRow("ABOR among others")
            << QByteArray("VOLT?;:ABOR;VOLT?\n") << QByteArray("1\n12.3;12.3\n") << QList<int>{};
        QTest::newRow("*RST") << QByteArray("*RST;VOLT?\n") << QByteArray("1\n0.0\n")
                              << QList<int>{0, 0};
    }
    void abortWhileWaiting() {
        QFETCH(QByteArray, later);
        QFETCH(QByteArray, answers);
        QFETCH(QList<int>, applied);
        GuardedClient client;
        QCOMPARE(client.send("LIST:VOLT 1;CURR 1;DWEL 1;:INIT;*OPC?\n"), QByteArray());
        const qsizetype lineEnd = later.indexOf('\n');
        QCOMPARE(client.send(later.left(lineEnd)), QByteArray());  // not ended: nothing stops
        QCOMPARE(client.access.aborts, 0);
        QCOMPARE(client.send(later.mid(lineEnd)), answers);
        QCOMPARE(client.access.aborts, 1);
        QCOMPARE(client.supply.applied, applied);
        QCOMPARE(client.errors(), kNoErrors);
    }
    // Another holds the lock: the client's ABOR is refused, and its *OPC? waits on.
    void abortRefusedUnderAnothersLock() {
        GuardedClient client;
        QCOMPARE(client.send("LIST:VOLT 1;CURR 1;DWEL 1;:INIT;*OPC?\n"), QByteArray());
        client.access.holder = "Okno";
        QCOMPARE(client.send("ABOR\n"), QByteArray());
        QCOMPARE(client.access.aborts, 0);
        QCOMPARE(client.endList(), "1\n");
        QCOMPARE(client.errors(), QByteArrayList{"-203,\"Command protected; held by Okno\""});
    }

    // While a list runs: the operation condition's bit 4, its start an event until read, the
    // running step, *OPC's event only at the end, and a setting refused for the list.
    void whileAListRuns() {
        GuardedClient client;
        QCOMPARE(client.send("STAT:OPER:COND?;:LIST:VOLT 1;CURR 1;DWEL 1;:INIT;*OPC\n"), "0\n");
        client.supply.step = 2;
        QCOMPARE(client.send("STAT:OPER:COND?;:STAT:OPER?;:STAT:OPER?;:LIST:STEP?;*ESR?\n"),
                 "16;16;0;2;0\n");
        client.supply.result = SettingResult::Refused;
        QCOMPARE(client.send("VOLT 5\n"), QByteArray());
        QCOMPARE(client.errors(), QByteArrayList{"-203,\"Command protected; list running\""});
        client.supply.step = 0;
        QCOMPARE(client.endList(), QByteArray());
        // The refusal's execution error, and the operation completed at the end.
        QCOMPARE(client.send("STAT:OPER:COND?;:LIST:STEP?;*ESR?\n"), "0;0;17\n");
        // A list that starts and ends between two reads is still an event.
        client.session.noteList(true);
        client.session.noteList(false);
        QCOMPARE(client.send("STAT:OPER?\n"), "16\n");
    }
};

QTEST_APPLESS_MAIN(ScpiSessionTest)
#include "scpi_session_test.moc"
