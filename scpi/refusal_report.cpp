#include "scpi/refusal_report.h"

#include "scpi/texts.h"

namespace zdroj::scpi {

RefusalReport::RefusalReport(Tell tell, int most, QObject* parent)
    : QObject(parent), tell_(std::move(tell)), most_(most) {
    second_.setSingleShot(true);
    second_.setInterval(kQuietMs);
    connect(&second_, &QTimer::timeout, this, &RefusalReport::secondEnded);
}

void RefusalReport::refused(const QString& address) {
    if (second_.isActive()) {
        ++held_;
        lastAddress_ = address;
        return;
    }
    tell_(texts::scpiClientRefused(address, most_));
    second_.start();
}

void RefusalReport::secondEnded() {
    if (held_ == 0) return;
    tell_(texts::scpiClientsRefused(held_, lastAddress_, most_));
    held_ = 0;
    // The next line, too, a second after this one at the earliest.
    second_.start();
}

}  // namespace zdroj::scpi
