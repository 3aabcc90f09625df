#pragma once

#include <QString>

#include <cstddef>
#include <optional>

#include "link/diagnostics.h"
#include "model/sequence.h"

// What the web page says in Czech: of the token file and the refusals for standard error, and
// on the page of a lost supply and of a setting not made. (The HTTP service's own lines are
// web/http_texts.h.)
namespace zdroj::web::page_texts {

QString badTokenFile(const QString& option, const QString& file, const QString& why);
QString tokenFileReadableByOthers(const QString& option, const QString& file);
QString settingRefused();
// Settings refused for a wrong or missing token, for standard error: the first of a second, or
// the `count` that followed it within the second.
QString settingRefusedFrom(const QString& peer);
QString settingsRefusedFrom(int count, const QString& lastPeer);
// A setting's answers to the page when it is not made.
QString tooManySettings();
QString expectingJson();
QString foreignOrigin();
// Why the supply is gone, as the page shows it: two sentences.
QString lossText(SupplyLoss loss);
// The supply gone while the program looks for it again.
QString waitingForSupply();

// The power port's (labgrid's) answers when it switches nothing: the supply has told nothing of
// its setting yet; a body other than 1 or 0; no on setting known.
QString powerUnknown();
QString powerBodyInvalid();
QString powerOnUnknown();

// The page's lists: who started one, the answers to starting and stopping one, and how one ended.
QString sequenceStarter(const QString& peer);
QString expectingCsv();
QString badRoundCount(const QString& typed);
QString sequenceStarted(std::size_t steps, std::optional<long long> rounds);
QString sequenceStopped();
QString noSequence();
QString sequenceEnded(SequenceOutcome outcome);
QString sequenceProblem(SequenceProblem problem);

}  // namespace zdroj::web::page_texts
