// The texts of the previews and readouts, under locales with a decimal comma, a point and an
// Arabic separator: the separator is the locale's, the digits are always 0-9. With the window's
// bars every code reads as the supply's own decimal text of it, zero-padded.
#include <QtTest>

#include "link/protocol.h"
#include "panel/readout_format.h"

namespace {

constexpr int kVoltBarMaximum = 240;
constexpr int kAmperBarMaximum = 200;

}  // namespace

class ReadoutFormatTest : public QObject {
    Q_OBJECT

  private slots:
    void texts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("voltage");
        QTest::addColumn<QString>("current");

        struct Row {
            int code;
            const char* voltage;
            const char* current;
        };
        // Zeros fill in before the separator; 255, which only the supply reports, is not clipped.
        const Row rows[] = {{0, "00,0", "0,00"},   {1, "00,1", "0,01"},   {5, "00,5", "0,05"},
                            {7, "00,7", "0,07"},   {99, "09,9", "0,99"},  {100, "10,0", "1,00"},
                            {123, "12,3", "1,23"}, {150, "15,0", "1,50"}, {200, "20,0", "2,00"},
                            {240, "24,0", "2,40"}, {255, "25,5", "2,55"}};
        struct Locale {
            const char* name;
            QString separator;
        };
        // ar_EG writes its own digits and U+066B as the separator.
        const Locale locales[] = {{"cs_CZ", QStringLiteral(",")},
                                  {"C", QStringLiteral(".")},
                                  {"en_US", QStringLiteral(".")},
                                  {"ar_EG", QString(QChar(0x066B))}};
        for (const Locale& locale : locales) {
            for (const Row& row : rows) {
                QString voltage = QString::fromLatin1(row.voltage);
                QString current = QString::fromLatin1(row.current);
                voltage.replace(QLatin1Char(','), locale.separator);
                current.replace(QLatin1Char(','), locale.separator);
                QTest::addRow("%s %d", locale.name, row.code)
                    << locale.name << row.code << voltage << current;
            }
        }
    }
    void texts() {
        QFETCH(QString, locale);
        QFETCH(int, code);
        QFETCH(QString, voltage);
        QFETCH(QString, current);

        QCOMPARE(FormatVoltage(code, kVoltBarMaximum, QLocale(locale)), voltage);
        QCOMPARE(FormatCurrent(code, kAmperBarMaximum, QLocale(locale)), current);
    }

    // Every code a bar or the supply can give, against protocol::codeText padded to "00.0" and
    // "0.00": the same digits as zdroj-ctl writes for it.
    void sameAsTheProtocolsText_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("separator");
        QTest::newRow("cs_CZ") << "cs_CZ"
                               << ",";
        QTest::newRow("C") << "C"
                           << ".";
    }
    void sameAsTheProtocolsText() {
        QFETCH(QString, locale);
        QFETCH(QString, separator);
        const char mark = separator.at(0).toLatin1();
        const auto padded = [mark](int code, const zdroj::protocol::Scale& scale,
                                   qsizetype integerDigits) {
            QString text = QString::fromStdString(zdroj::protocol::codeText(code, scale, mark));
            while (text.indexOf(QLatin1Char(mark)) < integerDigits) text.prepend(QLatin1Char('0'));
            return text;
        };
        for (int code = 0; code <= 255; ++code) {
            QCOMPARE(FormatVoltage(code, kVoltBarMaximum, QLocale(locale)),
                     padded(code, zdroj::protocol::kVoltage, 2));
            QCOMPARE(FormatCurrent(code, kAmperBarMaximum, QLocale(locale)),
                     padded(code, zdroj::protocol::kCurrent, 1));
        }
    }

    // The divisor is the bar's maximum, not a fixed 240 or 200.
    void scaleFollowsTheBarsMaximum() {
        const QLocale czech(QStringLiteral("cs_CZ"));
        QCOMPARE(FormatVoltage(60, 120, czech), QStringLiteral("12,0"));
        QCOMPARE(FormatCurrent(50, 100, czech), QStringLiteral("1,00"));
    }

    // Between two steps the nearer wins and a half goes up, counted exactly: 1 of 160 is 0.15 V,
    // which as a double lies just below the half.
    void roundsToTheNearerStep() {
        const QLocale czech(QStringLiteral("cs_CZ"));
        QCOMPARE(FormatVoltage(3, 7, czech), QStringLiteral("10,3"));  // 10.29
        QCOMPARE(FormatVoltage(1, 7, czech), QStringLiteral("03,4"));  // 3.43
        QCOMPARE(FormatVoltage(1, 160, czech), QStringLiteral("00,2"));
        QCOMPARE(FormatCurrent(1, 3, czech), QStringLiteral("0,67"));    // 0.667
        QCOMPARE(FormatCurrent(1, 400, czech), QStringLiteral("0,01"));  // 0.005
    }

    // A locale that groups thousands must not put a separator into the texts.
    void noGrouping() {
        const QLocale german(QStringLiteral("de_DE"));
        QCOMPARE(FormatVoltage(5, kVoltBarMaximum, german), QStringLiteral("00,5"));
        QCOMPARE(FormatVoltage(2000, 20, german), QStringLiteral("2400,0"));
    }
};

QTEST_APPLESS_MAIN(ReadoutFormatTest)
#include "readout_format_test.moc"
