#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "link/supply_link.h"
#include "model/supply_model.h"
#include "panel/alarm.h"
#include "ui_main_window.h"

class QLabel;

// The program's one window. It owns the supply (its model and link) from its construction, which
// opens the supply, to its destruction, which closes it, and the alarm it sounds while the fuse
// is tripped. The readouts show what the model reports, whoever made the setting. Once the
// supply is lost the window stops polling, closes a "Chyba komunikace" box that may be open, and
// says so once through supplyLost(); whoever runs it shows that and ends.
class TTestForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 609;   // the width of bvVolt
    static constexpr int kClientHeight = 482;  // bvVolt over bvNastav: 425 + 57
    static constexpr int kStoredLeft = 445;
    static constexpr int kStoredTop = 119;

    // Throws zdroj::SupplyError when the supply cannot be opened.
    TTestForm(std::unique_ptr<zdroj::SupplyLink> link, std::unique_ptr<Alarm> alarm,
              QWidget* owner = nullptr);
    ~TTestForm() override;

    zdroj::SupplyModel& model() { return model_; }
    const Ui::TTestForm& ui() const { return ui_; }

  signals:
    void supplyLost(zdroj::SupplyLoss loss);

  private slots:
    void sbScroll();
    void TlacitkoClick();
    void PreteceniCasovace();

  private:
    // Builds the window's components and gets it ready to be shown, once.
    void getReady();
    // What the window does before it can be shown, left for the wait before the start-up
    // exchange: the labels' sizes, its place on the screen, its native window, a first drawing.
    void prepare();
    // Writes a voltage code and a current-limit code as volts and amperes into a pair of labels.
    void showCodes(QLabel& volts, QLabel& amperes, int voltageCode, int currentCode);
    // True when the link has lost the supply; the first time, stops everything and tells.
    bool lossSeen();

    Ui::TTestForm ui_;
    zdroj::SupplyModel model_;
    std::unique_ptr<Alarm> alarm_;
    QTimer Casovac;  // the poll, every 100 ms from construction on until the supply is lost
    QPointer<QMessageBox> failedSetBox_;  // "Chyba komunikace" while it is open
    bool lossTold_ = false;
    bool ready_ = false;
};
