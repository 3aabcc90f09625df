#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "model/supply_model.h"
#include "panel/alarm.h"
#include "ui_main_window.h"

class QLabel;

// The program's one window, on a supply's model that the application owns. It follows the
// model: each answered poll paints the fuse indicator and, while the fuse is tripped, asks for the
// alarm it owns; the readouts show what the model reports, whoever made the setting. "Nastavit"
// queues the bars' codes as the window's setting. Once the supply is lost the window closes a
// "Chyba komunikace" box that may be open; whoever runs it shows the loss and ends.
// TTestForm: the program's one window, not a test (the name it was designed with).
class TTestForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 609;   // the width of bvVolt
    static constexpr int kClientHeight = 482;  // bvVolt over bvNastav: 425 + 57
    static constexpr int kStoredLeft = 445;
    static constexpr int kStoredTop = 119;

    // Builds the window on `model`, which must outlive it.
    TTestForm(zdroj::SupplyModel& model, std::unique_ptr<Alarm> alarm, QWidget* owner = nullptr);
    ~TTestForm() override;

    // Opens `model` with the window built inside the supply's start-up wait (it is ready to be
    // shown sooner so), and returns it. Throws zdroj::SupplyError when the supply cannot be
    // opened; then no window is left.
    static std::unique_ptr<TTestForm> openOn(zdroj::SupplyModel& model,
                                             std::unique_ptr<Alarm> alarm);

    zdroj::SupplyModel& model() { return model_; }
    const Ui::TTestForm& ui() const { return ui_; }

  private slots:
    // "scroll bar scroll": either bar moved, sbVolt (the voltage) or sbAmper (the current fuse).
    void sbScroll();
    // "button click": Tlacitko is the "Nastavit" button.
    void TlacitkoClick();
    // "timer overflow": each answered poll of the model (Casovac, the model's 100 ms timer).
    void PreteceniCasovace(bool tripped);

  private:
    // What the window does before it can be shown: the labels' sizes, its place on the screen,
    // its native window, a first drawing.
    void prepare();
    // Writes a voltage code and a current-limit code as volts and amperes into a pair of labels.
    void showCodes(QLabel& volts, QLabel& amperes, int voltageCode, int currentCode);
    void showFailedSet();
    // The model would not send it: a box says who holds the supply (or that the watchdog did).
    void showRefusedSet();

    Ui::TTestForm ui_;
    zdroj::SupplyModel& model_;
    std::unique_ptr<Alarm> alarm_;
    QPointer<QMessageBox> failedSetBox_;  // "Chyba komunikace" (or a refusal) while it is open
};
