#include "panel/main_window.h"

#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <cstdint>
#include <optional>

#include "panel/bar_keys.h"
#include "panel/enter_presses.h"
#include "panel/readout_format.h"
#include "panel/screen_fit.h"
#include "panel/window_layout.h"

namespace {

const QColor kFuseTripped{0xFF, 0x00, 0x00};
const QColor kFuseHolds{0x00, 0xFF, 0x00};

}  // namespace

TTestForm::TTestForm(std::unique_ptr<zdroj::SupplyLink> link, std::unique_ptr<Alarm> alarm,
                     QWidget* owner)
    : QWidget(owner), link_(std::move(link)), alarm_(std::move(alarm)) {
    useFontSubstitutes();
    ui_.setupUi(this);
    setWindowIcon(zdrojIcon());

    // The last of the window's components; ticks arrive once the event loop runs.
    Casovac.setParent(this);
    Casovac.setObjectName(QStringLiteral("Casovac"));
    Casovac.setInterval(kPollInterval);
    Casovac.start();
    connect(&Casovac, &QTimer::timeout, this, &TTestForm::PreteceniCasovace);

    // Each bar notifies before it moves (actionTriggered) and once it has moved (valueChanged,
    // also at the end of a drag), so the previews always end at the position reached.
    for (QScrollBar* bar : {ui_.sbVolt, ui_.sbAmper}) {
        BarKeys::install(*bar);
        connect(bar, &QScrollBar::actionTriggered, this, &TTestForm::sbScroll);
        connect(bar, &QScrollBar::valueChanged, this, &TTestForm::sbScroll);
        connect(bar, &QScrollBar::sliderReleased, this, &TTestForm::sbScroll);
    }
    EnterPresses::install(*ui_.Tlacitko);
    connect(ui_.Tlacitko, &QPushButton::clicked, this, &TTestForm::TlacitkoClick);

    resize(kClientWidth, kClientHeight);
    // The supply wants a pause before the start-up exchange; the window gets ready meanwhile.
    link_->OpenSupply([this] { prepare(); });
}

void TTestForm::prepare() {
    // Sizing the labels to their text loads the fonts.
    finishLayout(*this);
    ScreenFit::place(*this, {kStoredLeft, kStoredTop});
    winId();  // the native window, so showing it only maps it
    // One drawing into an image fills the caches of glyphs and of the style's pixmaps that the
    // first frame on the screen then draws from.
    QImage frame(size(), QImage::Format_RGB32);
    render(&frame);
}

TTestForm::~TTestForm() { link_->CloseSupply(); }

void TTestForm::sbScroll() {
    // Both previews, whichever bar moved; the positions come from the bars themselves.
    showCodes(*ui_.Volt, *ui_.Amper, ui_.sbVolt->value(), ui_.sbAmper->value());
}

void TTestForm::TlacitkoClick() {
    // Every position of the bars fits in a byte.
    const auto voltageCode = static_cast<std::uint8_t>(ui_.sbVolt->value());
    const auto currentCode = static_cast<std::uint8_t>(ui_.sbAmper->value());
    if (!link_->SendSetting(voltageCode, currentCode)) {
        // A supply that is gone gets its own box, not a communication error on top.
        if (lossSeen()) return;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("PELMARIX"),
                        QStringLiteral("Chyba komunikace"), QMessageBox::Ok, this);
        failedSetBox_ = &box;
        box.exec();
        return;
    }
    showCodes(*ui_.VoltAkt, *ui_.AmperAkt, voltageCode, currentCode);
}

void TTestForm::PreteceniCasovace() {
    if (lossSeen()) return;
    const std::optional<std::uint16_t> status = link_->ReadLineStatus();
    // A poll the bridge did not answer says nothing about the lines: everything stays as shown.
    if (!status) {
        lossSeen();
        return;
    }

    // The alarm is asked for before anything else, so it starts even when reading takes long.
    const bool tripped = zdroj::fuseTripped(*status);
    if (tripped) alarm_->request();
    ui_.pojistka->setTripped(tripped);

    if (!zdroj::valuesWaiting(*status)) return;
    const std::optional<zdroj::ActualValues> values = link_->ReadActualValues();
    // Fewer than two bytes came: better the last values shown than half a reading.
    if (!values) {
        lossSeen();
        return;
    }
    showCodes(*ui_.VoltAkt, *ui_.AmperAkt, values->voltageCode, values->currentCode);
}

void TTestForm::showCodes(QLabel& volts, QLabel& amperes, int voltageCode, int currentCode) {
    // The bars' maxima set the scales, also for codes that only the supply reports.
    volts.setText(FormatVoltage(voltageCode, ui_.sbVolt->maximum(), locale()));
    amperes.setText(FormatCurrent(currentCode, ui_.sbAmper->maximum(), locale()));
}

bool TTestForm::lossSeen() {
    if (!link_->supplyLost()) return false;
    if (lossTold_) return true;
    lossTold_ = true;
    Casovac.stop();
    // Its event loop ends once this tick returns; the one box left is the loss's.
    if (failedSetBox_) failedSetBox_->done(QMessageBox::Ok);
    emit supplyLost();
    return true;
}
