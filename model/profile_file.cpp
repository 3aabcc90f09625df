/*
 * Turns a profile's bytes into sequence steps, or into a refusal naming the first line that fails.
 * readProfile cuts the text into lines and fields, then hands each field to the reader for its
 * quantity. A refusal returns without the steps read so far, so a caller never gets part of a
 * file.
 */
#include "model/profile_file.h"

#include <QStringList>
#include <algorithm>
#include <utility>

#include "model/texts.h"
#include "model/typed_code.h"

namespace zdroj {

namespace {

// Three decimals of a second make the code a count of milliseconds: 1.5 s reads as 1500.
constexpr TypedQuantity kTypedDwell{"Prodleva", "s", {int(kLongestDwell.count()), 3}, true};

QString lineRefusal(qsizetype number, const QString& reason) {
    return QStringLiteral("řádek %1: ").arg(number) + reason;
}

// The dwell as a code of milliseconds; below the shortest it is out of range as above the
// longest, so the reason names both ends.
TypedCode readDwell(const QString& text) {
    const TypedCode dwell = readTypedCode(text, kTypedDwell);
    if (dwell.ok() && dwell.code >= kShortestDwell.count()) return dwell;
    // The minus is dropped so that "-5" is judged by its digits and told as out of range, while
    // "-abc" still is no number.
    const QByteArray digits = (text.startsWith(QLatin1Char('-')) ? text.mid(1) : text).toUtf8();
    const protocol::CodeError error =
        protocol::parseCode(std::string_view(digits.constData(), digits.size()), kTypedDwell.scale)
            .error;
    if (error == protocol::CodeError::NotANumber || error == protocol::CodeError::NotAStep)
        return dwell;
    return {0, QStringLiteral("Prodleva „") + text +
                   QStringLiteral("“ je mimo rozsah 0,25 až 3600 s.")};
}

// A value too large or too finely divided still counts as a number, so such a first line is
// refused as a step, not skipped as a header.
bool isNumber(const QString& field) {
    return protocol::parseCode(field.toStdString(), {1'000'000, 3}).error !=
           protocol::CodeError::NotANumber;
}

}  // namespace

ProfileOrRefusal readProfile(const QByteArray& contents) {
    // fromUtf8 drops the byte order mark a spreadsheet's "CSV UTF-8" starts with.
    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'));
    ProfileOrRefusal read;
    bool firstLine = true;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // Skipped lines count too, so the number matches what an editor shows.
        const qsizetype number = index + 1;
        // A spreadsheet pads short rows and saves empty ones as separators alone.
        const QString line = lines[index].trimmed();
        // Chosen anew for each line: "5,5;1,2;10" splits at the semicolons and keeps its decimal
        // commas, "5.5,1.2,10" splits at the commas.
        const QChar separator =
            line.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
        QStringList fields = line.split(separator);
        for (QString& field : fields) field = field.trimmed();
        while (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
        if (fields.isEmpty()) continue;
        // Only the first line with any content can be a header; blank lines before it do not use
        // up that chance.
        if (std::exchange(firstLine, false) && std::none_of(fields.begin(), fields.end(), isNumber))
            continue;
        if (fields.size() != 3)
            return {
                {},
                lineRefusal(number, QStringLiteral("čekají se tři pole (napětí, proudová pojistka, "
                                                   "prodleva v sekundách), je jich %1.")
                                        .arg(fields.size()))};
        // Tested before the step is added, so a list of exactly the maximum passes and blank lines
        // after it do no harm.
        if (read.steps.size() == kMostSequenceSteps)
            return {{},
                    lineRefusal(number, QStringLiteral("víc kroků, než seznam pojme (nejvýš %1).")
                                            .arg(kMostSequenceSteps))};
        const TypedCode voltage = readTypedCode(fields[0], kTypedVoltage);
        if (!voltage.ok()) return {{}, lineRefusal(number, voltage.refusal)};
        const TypedCode current = readTypedCode(fields[1], kTypedCurrent);
        if (!current.ok()) return {{}, lineRefusal(number, current.refusal)};
        const TypedCode dwell = readDwell(fields[2]);
        if (!dwell.ok()) return {{}, lineRefusal(number, dwell.refusal)};
        // The grid's maxima (240, 200) fit in the codes' bytes.
        read.steps.push_back(
            {{static_cast<std::uint8_t>(voltage.code), static_cast<std::uint8_t>(current.code)},
             std::chrono::milliseconds(dwell.code)});
    }
    if (read.steps.empty()) read.refusal = QStringLiteral("Soubor neobsahuje žádný krok.");
    return read;
}

}  // namespace zdroj
