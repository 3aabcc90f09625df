#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "link/supply_link.h"
#include "panel/alarm.h"
#include "ui_test_form.h"

// The program's one window. It owns the supply link from its construction, which opens the
// supply, to its destruction, which closes it.
class TTestForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 609;   // the width of bvVolt
    static constexpr int kClientHeight = 482;  // bvVolt over bvNastav: 425 + 57
    static constexpr int kStoredLeft = 445;
    static constexpr int kStoredTop = 119;
    static constexpr std::chrono::milliseconds kPollInterval{100};

    // Throws zdroj::SupplyError when the supply cannot be opened.
    explicit TTestForm(std::unique_ptr<zdroj::SupplyLink> link, QWidget* owner = nullptr);
    ~TTestForm() override;

    zdroj::SupplyLink& link() { return *link_; }
    const Ui::TTestForm& ui() const { return ui_; }
    // What a tick that sees the fuse tripped does to ask for the alarm: by default the window's
    // own alarm; tests put a counter here.
    void setAlarmRequest(std::function<void()> request) { requestAlarm_ = std::move(request); }

  private slots:
    // Both bars: rewrites both previews from the bars' present positions.
    void sbScroll();
    // "Nastavit": sends both codes and shows them in the readouts, or reports the failure.
    void TlacitkoClick();
    // Each tick of Casovac: paints the fuse indicator, asks for the alarm while the fuse is
    // tripped, and shows the actual values the supply has waiting.
    void PreteceniCasovace();

  private:
    Ui::TTestForm ui_;
    std::unique_ptr<zdroj::SupplyLink> link_;
    QTimer Casovac;  // the poll, every 100 ms from construction on
    Alarm alarm_;
    std::function<void()> requestAlarm_ = [this] { alarm_.request(); };
};
