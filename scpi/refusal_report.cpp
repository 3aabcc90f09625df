/*
 * Thins a flood of refusals with a single-shot timer started after a line is told. While it runs,
 * refusals are counted and the latest one remembered; its end tells them as one line.
 */
#include "scpi/refusal_report.h"

namespace zdroj::scpi {

RefusalReport::RefusalReport(Tell tell, Words words, QObject* parent)
    : QObject(parent), tell_(std::move(tell)), words_(std::move(words)) {
    second_.setSingleShot(true);
    second_.setInterval(kQuietMs);
    connect(&second_, &QTimer::timeout, this, &RefusalReport::secondEnded);
}

void RefusalReport::refused(const QString& what) {
    if (second_.isActive()) {
        ++held_;
        lastWhat_ = what;
        return;
    }
    tell_(words_.one(what));
    second_.start();
}

void RefusalReport::flush() {
    second_.stop();
    if (held_ == 0) return;
    tell_(words_.more(held_, lastWhat_));
    held_ = 0;
}

void RefusalReport::secondEnded() {
    // With nothing held the timer stays stopped, so the next refusal is told at once.
    if (held_ == 0) return;
    tell_(words_.more(held_, lastWhat_));
    held_ = 0;
    // The next line, too, a second after this one at the earliest.
    second_.start();
}

}  // namespace zdroj::scpi
