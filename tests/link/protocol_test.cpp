// The exact conversions between a code and its decimal text: every settable code of both scales
// comes back from its own text with either separator, and text that is no step, out of range or
// no number at all is refused with its reason, whatever a binary reading would make of it.
#include <QtTest>

#include "link/protocol.h"

using zdroj::protocol::CodeError;
using zdroj::protocol::codeText;
using zdroj::protocol::parseCode;
using zdroj::protocol::Scale;

// Lets CodeError be stored in a QVariant, which addColumn and QFETCH need. The macro has to stand
// at global scope and before the first use in parsed_data().
Q_DECLARE_METATYPE(CodeError)

namespace {

// Every name other than "current" gives the voltage scale, so a row for the current scale has to
// spell it exactly.
const Scale& scaleNamed(const QString& name) {
    return name == QLatin1String("current") ? zdroj::protocol::kCurrent : zdroj::protocol::kVoltage;
}

}  // namespace

class ProtocolTest : public QObject {
    Q_OBJECT

  private slots:
    void everyCodeRoundTrips_data() {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<char>("separator");
        // Four rows: both scales with both separators. A const char* streamed into a row is stored
        // as a QString, which is why the column has that type.
        for (const char* scale : {"voltage", "current"})
            for (const char separator : {'.', ','})
                QTest::addRow("%s %c", scale, separator) << scale << separator;
    }
    void everyCodeRoundTrips() {
        QFETCH(QString, scale);
        QFETCH(char, separator);
        const Scale& steps = scaleNamed(scale);
        // The end is included: for voltage the last code is 240, written 24.0 or 24,0 and read
        // back as 240.
        for (int code = 0; code <= steps.maximumCode; ++code) {
            const std::string text = codeText(code, steps, separator);
            const auto parsed = parseCode(text, steps);
            QVERIFY2(parsed.ok() && parsed.code == code,
                     qPrintable(QStringLiteral("code %1 as \"%2\" came back as %3 (error %4)")
                                    .arg(code)
                                    .arg(QString::fromStdString(text))
                                    .arg(parsed.code)
                                    .arg(int(parsed.error))));
        }
    }

    // The step's digits exactly, with a zero before the separator, also above the settable range.
    void texts_data() {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("code");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("text");
        // A voltage code counts tenths and a current code hundredths, so 123 is 12.3 and 150 is
        // 1.50. The literal texts catch an error that codeText() and parseCode() might share and
        // the round trip would miss.
        QTest::newRow("voltage 0") << "voltage" << 0 << '.' << "0.0";
        QTest::newRow("voltage 7") << "voltage" << 7 << '.' << "0.7";
        QTest::newRow("voltage 123") << "voltage" << 123 << ',' << "12,3";
        // 255 is the largest byte and lies past both ranges; codeText() writes it as it is,
        // without clamping.
        QTest::newRow("voltage 255") << "voltage" << 255 << '.' << "25.5";
        // The hundredths are padded: code 5 is 0,05 and not 0,5.
        QTest::newRow("current 5") << "current" << 5 << ',' << "0,05";
        QTest::newRow("current 150") << "current" << 150 << '.' << "1.50";
        QTest::newRow("current 255") << "current" << 255 << '.' << "2.55";
    }
    void texts() {
        QFETCH(QString, scale);
        QFETCH(int, code);
        QFETCH(char, separator);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(codeText(code, scaleNamed(scale), separator)), text);
    }

    void parsed_data() {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<CodeError>("error");
        QTest::addColumn<int>("code");  // when there is no error

        const auto taken = [](const char* name, const char* scale, const char* text, int code) {
            QTest::newRow(name) << scale << text << CodeError::None << code;
        };
        // Zeros after the step's last digit add nothing, so the same text is code 150 on the
        // current scale and 15 on the voltage scale.
        taken("zeros past the step, current", "current", "1.500", 150);
        taken("zeros past the step, voltage", "voltage", "1.500", 15);
        taken("zeros past the range's end", "voltage", "24.000", 240);
        taken("whole volts", "voltage", "24", 240);
        taken("whole amperes", "current", "2", 200);
        taken("leading zeros", "voltage", "007,0", 70);
        // Zeros in front do not grow the code, however many there are.
        taken("many leading zeros", "voltage", "00000000000000000000012.3", 123);

        const auto refused = [](const char* name, const char* scale, const char* text,
                                CodeError error) {
            // The 0 just fills the column; parsed() does not compare the code of a refused text.
            QTest::newRow(name) << scale << text << error << 0;
        };
        refused("voltage not a step", "voltage", "12.34", CodeError::NotAStep);
        refused("current not a step", "current", "0.005", CodeError::NotAStep);
        // This text breaks two rules, being half a step and above 24.0; the step is the reason
        // reported.
        refused("a step's digit past the range", "voltage", "24.05", CodeError::NotAStep);
        refused("voltage above 24.0", "voltage", "24.1", CodeError::OutOfRange);
        // Text is read in volts, so 240 would be code 2400, not code 240.
        refused("voltage as a code", "voltage", "240", CodeError::OutOfRange);
        refused("current above 2.00", "current", "2.01", CodeError::OutOfRange);
        // The last zero adds nothing, which leaves 2.01, code 201; so the range and not the step
        // is the reason.
        refused("current above 2.00 by a zero step", "current", "2.010", CodeError::OutOfRange);
        // More digits than any integer holds: refused, not wrapped round into the range.
        refused("many digits, voltage", "voltage", "99999999999999999999", CodeError::OutOfRange);
        refused("many digits, current", "current", "99999999999999999999", CodeError::OutOfRange);
        // A number needs a digit on each side of its separator and at most one separator; signs,
        // exponents, blanks, units and hexadecimal are refused.
        for (const char* text : {"", ".", ",", "1.", ".5", "1..2", "1,2,3", "1.2,3", "+1", "-1",
                                 "1e1", " 1", "1 ", "1 .2", "a", "12,3V", "0x10"}) {
            QTest::addRow("not a number \"%s\"", text)
                << "voltage" << text << CodeError::NotANumber << 0;
        }
    }
    void parsed() {
        QFETCH(QString, scale);
        QFETCH(QString, text);
        QFETCH(CodeError, error);
        QFETCH(int, code);
        // The string_view below points into these bytes, so they are kept in a variable for the
        // length of the call.
        const QByteArray bytes = text.toUtf8();
        const auto parsed =
            parseCode(std::string_view(bytes.constData(), bytes.size()), scaleNamed(scale));
        QCOMPARE(int(parsed.error), int(error));
        if (error == CodeError::None) QCOMPARE(parsed.code, code);
    }
};

QTEST_APPLESS_MAIN(ProtocolTest)
#include "protocol_test.moc"
