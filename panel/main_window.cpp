#include "panel/main_window.h"

#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <cstdint>
#include <optional>
#include <utility>

#include "model/texts.h"
#include "panel/bar_keys.h"
#include "panel/enter_presses.h"
#include "panel/readout_format.h"
#include "panel/screen_fit.h"
#include "panel/window_layout.h"
#include "resources/embedded.h"

TTestForm::TTestForm(std::unique_ptr<zdroj::SupplyLink> link, std::unique_ptr<Alarm> alarm,
                     QWidget* owner)
    : QWidget(owner), model_(std::move(link)), alarm_(std::move(alarm)) {
    // A confirmed setting, from "Nastavit" or from anyone else the model serves, and the values
    // the supply reports.
    connect(&model_, &zdroj::SupplyModel::readoutsChanged, this, [this](zdroj::ActualValues codes) {
        showCodes(*ui_.VoltAkt, *ui_.AmperAkt, codes.voltageCode, codes.currentCode);
    });
    // The supply wants a pause before the start-up exchange; the window is built and gets ready
    // meanwhile. An open that found the supply gone at once skips the pause.
    model_.open([this] { getReady(); });
    getReady();
}

void TTestForm::getReady() {
    if (std::exchange(ready_, true)) return;
    useFontSubstitutes();
    ui_.setupUi(this);
    setWindowIcon(zdrojIcon());

    // The last of the window's components; ticks arrive once the event loop runs.
    Casovac.setParent(this);
    Casovac.setObjectName(QStringLiteral("Casovac"));
    Casovac.setInterval(zdroj::protocol::kPollInterval);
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
    // The form's texts have a comma; written once now, the previews have the locale's
    // separator from the start, as every later text has.
    sbScroll();

    resize(kClientWidth, kClientHeight);
    prepare();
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

TTestForm::~TTestForm() { model_.close(); }

// Both bars: rewrites both previews from the bars' present positions.
void TTestForm::sbScroll() {
    // Both previews, whichever bar moved; the positions come from the bars themselves.
    showCodes(*ui_.Volt, *ui_.Amper, ui_.sbVolt->value(), ui_.sbAmper->value());
}

// "Nastavit": sends both codes; the model shows them in the readouts once the supply echoed
// both, otherwise the failure is reported here.
void TTestForm::TlacitkoClick() {
    // Every position of the bars fits in a byte.
    const auto voltageCode = static_cast<std::uint8_t>(ui_.sbVolt->value());
    const auto currentCode = static_cast<std::uint8_t>(ui_.sbAmper->value());
    if (!model_.sendSetting(voltageCode, currentCode)) {
        // A supply that is gone gets its own box, not a communication error on top.
        if (lossSeen()) return;
        QMessageBox box(QMessageBox::Critical, zdroj::texts::failedSetCaption(),
                        zdroj::texts::communicationError(), QMessageBox::Ok, this);
        failedSetBox_ = &box;
        box.exec();
    }
}

// Each tick of Casovac: paints the fuse indicator, asks for the alarm while the fuse is tripped,
// and reads the actual values the supply has waiting, which the model shows in the readouts.
void TTestForm::PreteceniCasovace() {
    if (lossSeen()) return;
    const std::optional<std::uint16_t> status = model_.readLines();
    // A poll the bridge did not answer says nothing about the lines: everything stays as shown.
    if (!status) {
        lossSeen();
        return;
    }

    // The alarm is asked for before anything else, so it starts even when reading takes long.
    const bool tripped = zdroj::protocol::fuseTripped(*status);
    if (tripped) alarm_->request();
    ui_.pojistka->setTripped(tripped);

    if (!zdroj::protocol::valuesWaiting(*status)) return;
    // Fewer than two bytes came: better the last values shown than half a reading.
    if (!model_.readValues()) lossSeen();
}

void TTestForm::showCodes(QLabel& volts, QLabel& amperes, int voltageCode, int currentCode) {
    // The bars' maxima set the scales, also for codes that only the supply reports.
    volts.setText(FormatVoltage(voltageCode, ui_.sbVolt->maximum(), locale()));
    amperes.setText(FormatCurrent(currentCode, ui_.sbAmper->maximum(), locale()));
}

bool TTestForm::lossSeen() {
    if (!model_.supplyLost()) return false;
    if (lossTold_) return true;
    lossTold_ = true;
    Casovac.stop();
    // Its event loop ends once this tick returns; the one box left is the loss's.
    if (failedSetBox_) failedSetBox_->done(QMessageBox::Ok);
    emit supplyLost(model_.loss());
    return true;
}
