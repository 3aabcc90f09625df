#include "panel/main_window.h"

#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <cstdint>
#include <utility>

#include "link/protocol.h"
#include "model/texts.h"
#include "panel/bar_keys.h"
#include "panel/enter_presses.h"
#include "panel/readout_format.h"
#include "panel/screen_fit.h"
#include "panel/texts.h"
#include "panel/window_layout.h"
#include "resources/embedded.h"

TTestForm::TTestForm(zdroj::SupplyModel& model, std::unique_ptr<Alarm> alarm, QWidget* owner)
    : QWidget(owner), model_(model), alarm_(std::move(alarm)) {
    useFontSubstitutes();
    ui_.setupUi(this);
    setWindowIcon(zdrojIcon());
    // A bar's positions are the codes a user may set.
    ui_.sbVolt->setMaximum(zdroj::protocol::kVoltage.maximumCode);
    ui_.sbAmper->setMaximum(zdroj::protocol::kCurrent.maximumCode);

    // A confirmed setting, from "Nastavit" or from anyone else the model serves, and the values
    // the supply reports.
    connect(&model_, &zdroj::SupplyModel::readoutsChanged, this, [this](zdroj::Codes codes) {
        showCodes(*ui_.VoltAkt, *ui_.AmperAkt, codes.voltageCode, codes.currentCode);
    });
    connect(&model_, &zdroj::SupplyModel::polled, this, &TTestForm::PreteceniCasovace);
    // The one box left is the loss's, which whoever runs the window shows.
    connect(&model_, &zdroj::SupplyModel::lost, this, [this] {
        if (failedSetBox_) failedSetBox_->done(QMessageBox::Ok);
    });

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

std::unique_ptr<TTestForm> TTestForm::openOn(zdroj::SupplyModel& model,
                                             std::unique_ptr<Alarm> alarm) {
    std::unique_ptr<TTestForm> form;
    // The supply wants a pause before the start-up exchange; the window is built and gets ready
    // meanwhile. An open that found the supply gone at once skips the pause.
    model.open([&] { form = std::make_unique<TTestForm>(model, std::move(alarm)); });
    if (!form) form = std::make_unique<TTestForm>(model, std::move(alarm));
    return form;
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

TTestForm::~TTestForm() = default;

// Both bars: rewrites both previews from the bars' present positions.
void TTestForm::sbScroll() {
    // Both previews, whichever bar moved; the positions come from the bars themselves.
    showCodes(*ui_.Volt, *ui_.Amper, ui_.sbVolt->value(), ui_.sbAmper->value());
}

// "Nastavit": queues both codes as the window's setting; the model shows them in the readouts
// once the supply echoed both, otherwise the failure is reported here.
void TTestForm::TlacitkoClick() {
    // Every position of the bars fits in a byte.
    const zdroj::Codes codes{static_cast<std::uint8_t>(ui_.sbVolt->value()),
                             static_cast<std::uint8_t>(ui_.sbAmper->value())};
    // The person at the bench decides: their setting ends what the watchdog latched.
    model_.clearWatchdog();
    model_.requestSetting(this, codes, [form = QPointer<TTestForm>(this)](auto result) {
        if (!form) return;
        // A supply that is gone gets its own box, not a communication error on top.
        if (result == zdroj::SettingResult::Failed) form->showFailedSet();
        if (result == zdroj::SettingResult::Refused) form->showRefusedSet();
    });
}

void TTestForm::showRefusedSet() {
    // Why, as the model refused it: read now, before anything can change it.
    const zdroj::Refusal refusal = model_.refusalFor(this);
    const QString why =
        refusal == zdroj::Refusal::Locked
            ? zdroj::texts::settingLocked(model_.lockOwner().value_or(QString()))
        : refusal == zdroj::Refusal::SequenceRunning
            ? zdroj::texts::settingDuringSequence(model_.sequenceProgress()->starter)
            : zdroj::texts::settingAfterWatchdog();
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            if (model_.supplyLost()) return;
            QMessageBox box(QMessageBox::Warning, zdroj::texts::failedSetCaption(), why,
                            QMessageBox::Ok, this);
            failedSetBox_ = &box;
            box.exec();
        },
        Qt::QueuedConnection);
}

void TTestForm::showFailedSet() {
    // The box runs an event loop of its own: not inside the model's telling of the result.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (model_.supplyLost()) return;
            QMessageBox box(QMessageBox::Critical, zdroj::texts::failedSetCaption(),
                            zdroj::texts::communicationError(), QMessageBox::Ok, this);
            failedSetBox_ = &box;
            box.exec();
        },
        Qt::QueuedConnection);
}

// Each answered poll: asks for the alarm while the fuse is tripped, before anything else, so it
// starts even when reading the values takes long, and paints the fuse indicator.
void TTestForm::PreteceniCasovace(bool tripped) {
    if (tripped) alarm_->request();
    ui_.pojistka->setTripped(tripped);
}

void TTestForm::showCodes(QLabel& volts, QLabel& amperes, int voltageCode, int currentCode) {
    // The bars' maxima set the scales, also for codes that only the supply reports.
    volts.setText(FormatVoltage(voltageCode, ui_.sbVolt->maximum(), locale()));
    amperes.setText(FormatCurrent(currentCode, ui_.sbAmper->maximum(), locale()));
}
