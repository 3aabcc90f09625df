// full_history_server [PAUSE_MS]: the page served with a full ring of history, as a program that
// ran a day would hold it, without waiting the day. The ring is filled with synthetic changes
// before the simulated supply is served: the last hour a change at every poll (36,000), the 23
// hours before it the rest of the ring, a trip of three changes every thousandth change; then the
// supply is set again and again, each setting PAUSE_MS (default 0) after the last one ended, so
// that a change is pushed as fast as the supply takes settings. The voltage code of the settings
// counts 1, 2, … 200 and again, so a page can tell that it missed none. Tells its page's address on
// standard error as zdroj-ctl serve does; runs until it is killed.
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>
#include <memory>

#include "link/simulated_supply.h"
#include "link/supply_link.h"
#include "model/supply_model.h"
#include "web/history.h"
#include "web/web_front_end.h"

namespace {

using namespace zdroj;

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::int64_t kPollMs = 100;
constexpr int kTripEvery = 1000;
constexpr int kTripLength = 3;
constexpr int kCycle = 200;

void fillWithADay(web::History& history) {
    const std::int64_t count = std::int64_t(history.capacity());
    const std::int64_t lastHour = kHourMs / kPollMs;
    const std::int64_t beforeTheHour = count - lastHour;
    const std::int64_t hourAgo = QDateTime::currentMSecsSinceEpoch() - kHourMs;
    for (std::int64_t i = 0; i < count; ++i) {
        web::HistoryPoint point;
        point.timeMs = i < beforeTheHour ? hourAgo - 23 * kHourMs + i * 23 * kHourMs / beforeTheHour
                                         : hourAgo + (i - beforeTheHour) * kPollMs;
        point.programmedVoltageCode = std::int16_t(i % 240);
        point.reportedVoltageCode = point.programmedVoltageCode;
        point.programmedCurrentCode = 150;
        point.fuseTripped = i % kTripEvery < kTripLength;
        history.append(point);
    }
}

// Settings one after the other, each once the last one ended and the pause passed.
class Setter {
  public:
    Setter(SupplyModel& model, int pauseMs) : model_(model), pauseMs_(pauseMs) {}
    void next() {
        code_ = code_ % kCycle + 1;
        model_.requestSetting(
            this, {std::uint8_t(code_), std::uint8_t(kCycle)},
            [this](SettingResult) { QTimer::singleShot(pauseMs_, [this] { next(); }); });
    }

  private:
    SupplyModel& model_;
    int pauseMs_;
    int code_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int pauseMs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    QTextStream err(stderr);
    const auto tell = [&err](const QString& line) { err << line << Qt::endl; };

    web::WebFrontEnd page(tell, std::nullopt, "test");
    if (!page.listen({QHostAddress::LocalHost, 0}, std::nullopt)) return 1;
    fillWithADay(page.history());
    SupplyModel model(std::make_unique<SupplyLink>(SimulatedSupply::inRealTime()));
    model.open();
    page.serve(model);
    model.start();
    Setter setter(model, pauseMs);
    setter.next();
    return QCoreApplication::exec();
}
