// Profile files as people and spreadsheets write them: the steps read, or the first bad line
// named with its reason.
#include <QtTest>

#include "model/profile_file.h"

using zdroj::ProfileOrRefusal;
using zdroj::readProfile;

// A step as the table writes it: voltage and current codes, dwell in milliseconds.
using StepRow = QList<int>;

// Table-driven: each _data slot fills the rows for the slot of the same name, which calls
// readProfile on bytes in memory. Expected codes are in steps of 0.1 V and 0.01 A, so 12.3 V is
// 123 and 1.5 A is 150.
class ProfileFileTest : public QObject {
    Q_OBJECT

  private slots:
    void read_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QList<StepRow>>("steps");

        QTest::newRow("dots and commas")
            << QByteArray("12.3,1.5,1\n0,0.07,0.25\n24,2,3600\n")
            << QList<StepRow>{{123, 150, 1000}, {0, 7, 250}, {240, 200, 3'600'000}};
        // Semicolons separate the fields here, which frees the comma to be the decimal mark: 12,3
        // gives 123 and a dwell of 1,5 s gives 1500 ms.
        QTest::newRow("Czech spreadsheet") << QByteArray("12,3;1,5;1,5\r\n0,1;0,01;0,250\r\n")
                                           << QList<StepRow>{{123, 150, 1500}, {1, 1, 250}};
        QTest::newRow("header, blank lines, no last newline")
            << QByteArray("voltage_v,current_limit_a,dwell_s\n\n5,1,2\n   \n6,1,2")
            << QList<StepRow>{{50, 100, 2000}, {60, 100, 2000}};
        // Trailing empty fields don't count towards the three, and rows of nothing but separators
        // give no step.
        QTest::newRow("UTF-8 mark, Czech header, empty rows, padded fields")
            << QByteArray(
                   "\xEF\xBB\xBFNapětí [V];Pojistka [A];Prodleva [s];\r\n"
                   ";;;\r\n 1,5 ; 0,5 ; 1 ;;\r\n;;\r\n")
            << QList<StepRow>{{15, 50, 1000}};
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the 1 would become part of \xBF.
        QTest::newRow("UTF-8 mark before a step") << QByteArray(
                                                         "\xEF\xBB\xBF"
                                                         "1;1;1\n")
                                                  << QList<StepRow>{{10, 100, 1000}};
        // The header's bytes are not valid UTF-8, yet the line must still be skipped as a header
        // and the step after it read.
        QTest::newRow("header in a single-byte code page")
            << QByteArray("Nap\xEC\x9Ei;Pojistka;Prodleva\n2;0,2;0,3\n")
            << QList<StepRow>{{20, 20, 300}};
        // Exactly the limit of 10000 steps; refuse_data has the 10001 that go past it.
        QByteArray most;
        for (int i = 0; i < 10000; ++i) most += "1,1,0.25\n";
        QTest::newRow("the most steps") << most << QList<StepRow>(10000, {10, 100, 250});
    }
    void read() {
        QFETCH(QByteArray, contents);
        QFETCH(QList<StepRow>, steps);
        const ProfileOrRefusal read = readProfile(contents);
        // Checked before the steps so that a failure prints the refusal's own text.
        QVERIFY2(read.ok(), qPrintable(read.refusal));
        QList<StepRow> got;
        for (const zdroj::SequenceStep& step : read.steps)
            got << StepRow{step.codes.voltageCode, step.codes.currentCode, int(step.dwell.count())};
        QCOMPARE(got, steps);
    }

    void refuse_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("refusal");

        // Six good lines after a header, then the bad one on line 7.
        const QByteArray six = "voltage_v,current_limit_a,dwell_s\n1,1,1\n\n2,1,1\n3,1,1\n4,1,1\n";
        // The header, the blank line and four steps make six lines, so blank lines count in the
        // number reported. The good line after the bad one must not change the result.
        QTest::newRow("volts over on line 7")
            << six + "24.1,1,1\n1,1,1\n"
            << "řádek 7: Napětí „24.1“ je mimo rozsah 0 až 24,0 V.";
        QTest::newRow("amperes not a step")
            << six + "1,0.005,1\n"
            << "řádek 7: Proudová pojistka „0.005“ není násobkem 0,01 A.";
        QTest::newRow("a word for a dwell") << six + "1,1,dlouho\n"
                                            << "řádek 7: Prodleva „dlouho“ není číslo.";
        QTest::newRow("dwell too short")
            << six + "1,1,0.249\n"
            << "řádek 7: Prodleva „0.249“ je mimo rozsah 0,25 až 3600 s.";
        QTest::newRow("dwell too long")
            << six + "1,1,3600.001\n"
            << "řádek 7: Prodleva „3600.001“ je mimo rozsah 0,25 až 3600 s.";
        QTest::newRow("dwell negative") << six + "1,1,-1\n"
                                        << "řádek 7: Prodleva „-1“ je mimo rozsah 0,25 až 3600 s.";
        // 250.5 ms is inside the range, so only the millisecond grid can refuse it.
        QTest::newRow("dwell past the millisecond")
            << six + "1,1,0.2505\n"
            << "řádek 7: Prodleva „0.2505“ není násobkem 0,001 s.";
        // With commas as separators, 1,5,1,0,1 splits into five fields, so the field count refuses
        // it before any value is judged.
        QTest::newRow("decimal commas between commas")
            << six + "1,5,1,0,1\n"
            << "řádek 7: čekají se tři pole (napětí, proudová pojistka, prodleva v sekundách), je "
               "jich 5.";
        QTest::newRow("two fields, CRLF")
            << QByteArray("1;1;1\r\n1;1\r\n")
            << "řádek 2: čekají se tři pole (napětí, proudová pojistka, prodleva v sekundách), je "
               "jich 2.";
        // Only the first line may be a header; a word later is a bad value.
        QTest::newRow("a second header")
            << QByteArray("u,i,t\nu,i,t\n") << "řádek 2: Napětí „u“ není číslo.";
        // -1 is a number, so the line is judged as a step and refused for its range instead of
        // being skipped.
        QTest::newRow("a bad first line is not a header")
            << QByteArray("-1,1,1\n") << "řádek 1: Napětí „-1“ je mimo rozsah 0 až 24,0 V.";
        QByteArray tooMany = "u;i;t\n";
        for (int i = 0; i < 10001; ++i) tooMany += "1;1;1\n";
        QTest::newRow("one step too many")
            << tooMany << "řádek 10002: víc kroků, než seznam pojme (nejvýš 10000).";
        QTest::newRow("empty") << QByteArray() << "Soubor neobsahuje žádný krok.";
        QTest::newRow("a header alone") << QByteArray("voltage_v,current_limit_a,dwell_s\r\n\r\n")
                                        << "Soubor neobsahuje žádný krok.";
    }
    void refuse() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, refusal);
        const ProfileOrRefusal read = readProfile(contents);
        QCOMPARE(read.refusal, refusal);
        // Good lines before the bad one must not leave a partial list behind.
        QVERIFY(read.steps.empty());
    }
};

QTEST_APPLESS_MAIN(ProfileFileTest)
#include "profile_file_test.moc"
