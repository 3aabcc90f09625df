/*
 * Turns a sequence list into SCPI command lines, and the service's comma-separated record of step
 * starts back into numbers. On the way out, voltages, currents and dwell times pass through one
 * line builder, which differs only in the header, the getter and the text function it is given. On
 * the way in, one malformed field makes the whole answer nothing, so a caller never gets half a
 * record. No state is kept between calls.
 */
#include "ctl/remote_list.h"

#include <algorithm>

#include "link/protocol.h"
#include "scpi/session.h"

namespace zdroj::ctl {

namespace {

// Room for the line's end and a margin below the service's limit.
constexpr qsizetype kLineBudget = qsizetype(scpi::Session::kLineLimit) - 96;

// The values of one list, one for all when every step has the same.
template <typename Value, typename Text>
QList<QByteArray> listLines(const char* header, const std::vector<SequenceStep>& steps,
                            Value (*of)(const SequenceStep&), Text text) {
    // `steps` must not be empty: all_of holds for an empty range, so the count would be 1 and the
    // loop would read steps[0].
    const bool same = std::all_of(steps.begin(), steps.end(), [&](const SequenceStep& step) {
        return of(step) == of(steps.front());
    });
    const std::size_t count = same ? 1 : steps.size();
    QList<QByteArray> lines;
    QByteArray line = QByteArray(header) + ' ';
    bool first = true;  // of the line's values
    for (std::size_t i = 0; i < count; ++i) {
        const QByteArray value = text(of(steps[i]));
        // The 1 is the comma. A line's first value skips this test, so no line goes out without a
        // value.
        if (!first && line.size() + 1 + value.size() > kLineBudget) {
            lines << line;
            line = QByteArray(header) + ":APP ";
            first = true;
        }
        if (!first) line += ',';
        line += value;
        first = false;
    }
    lines << line;
    return lines;
}

int voltageOf(const SequenceStep& step) { return step.codes.voltageCode; }
int currentOf(const SequenceStep& step) { return step.codes.currentCode; }
long long dwellOf(const SequenceStep& step) { return step.dwell.count(); }

QByteArray valueText(int code, const protocol::Scale& scale) {
    return QByteArray::fromStdString(protocol::codeText(code, scale));
}

std::optional<long long> wholeNumber(const QByteArray& text) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

// "-0.000123" as -123 with `decimals` 6: read exactly, as a double would not hold the epoch's ms.
std::optional<qint64> fixedNumber(const QByteArray& text, int decimals) {
    const qsizetype dot = text.indexOf('.');
    // The digit count must match exactly, since it sets the scale: "1.5" read with 3 decimals
    // would otherwise give 1005 instead of 1500.
    if (dot < 0 || text.size() - dot - 1 != decimals) return std::nullopt;
    // The sign is taken from the text because the whole part of "-0.000123" is 0 and can't carry
    // it; the magnitude 123 is negated at the end.
    const bool negative = text.startsWith('-');
    const std::optional<long long> whole = wholeNumber(text.left(dot).mid(negative ? 1 : 0));
    const std::optional<long long> fraction = wholeNumber(text.mid(dot + 1));
    // Catches a second sign, as in "--1.000" or "1.-05", which toLongLong accepts.
    if (!whole || !fraction || *whole < 0 || *fraction < 0) return std::nullopt;
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const long long magnitude = *whole * scale + *fraction;
    return negative ? -magnitude : magnitude;
}

}  // namespace

QList<QByteArray> listDefinitionLines(const SequenceList& list) {
    const auto volts = [](int code) { return valueText(code, protocol::kVoltage); };
    const auto amperes = [](int code) { return valueText(code, protocol::kCurrent); };
    const auto seconds = [](long long ms) {
        return QByteArray::number(double(ms) / 1000.0, 'f', 3);
    };
    QList<QByteArray> lines = listLines("LIST:VOLT", list.steps, voltageOf, volts);
    lines += listLines("LIST:CURR", list.steps, currentOf, amperes);
    lines += listLines("LIST:DWEL", list.steps, dwellOf, seconds);
    // After a semicolon SCPI stays at the level of the header before, so TRIP and END are read
    // under LIST.
    lines << "LIST:COUN " + (list.count ? QByteArray::number(*list.count) : QByteArray("INF")) +
                 ";TRIP " + (list.onTrip == SequenceOnTrip::Continue ? "CONT" : "STOP") + ";END " +
                 (list.end == SequenceEnd::Hold ? "HOLD" : "OFF");
    return lines;
}

std::optional<RecordedStarts> readRecordedStarts(const QByteArray& answer) {
    const QList<QByteArray> fields = answer.split(',');
    // Two leading numbers, then five fields per start: "7,0" is valid and holds no starts, while
    // an empty answer splits into one field and is refused.
    if (fields.size() < 2 || (fields.size() - 2) % 5 != 0) return std::nullopt;
    const std::optional<long long> latest = wholeNumber(fields[0]);
    const std::optional<long long> missed = wholeNumber(fields[1]);
    if (!latest || !missed) return std::nullopt;
    RecordedStarts read{*latest, *missed, {}};
    for (qsizetype at = 2; at < fields.size(); at += 5) {
        const std::optional<long long> number = wholeNumber(fields[at]);
        const std::optional<long long> step = wholeNumber(fields[at + 1]);
        const std::optional<long long> round = wholeNumber(fields[at + 2]);
        // Seconds become whole milliseconds here and microseconds below: "12.250" gives 12250,
        // "0.000150" gives 150.
        const std::optional<qint64> planned = fixedNumber(fields[at + 3], 3);
        const std::optional<qint64> late = fixedNumber(fields[at + 4], 6);
        // Step and round arrive counted from 1. Checking before the subtraction keeps a step of 0
        // from wrapping to a huge std::size_t; the upper bound is left to the caller, who knows
        // the list.
        if (!number || !step || !round || !planned || !late || *step < 1 || *round < 1)
            return std::nullopt;
        read.starts.push_back({*number, std::size_t(*step - 1), *round - 1, *planned, *late});
    }
    return read;
}

}  // namespace zdroj::ctl
