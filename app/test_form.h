#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "link/supply_link.h"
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

  private slots:
    // Both bars: rewrites both previews from the bars' present positions.
    void sbScroll();
    // "Nastavit": sends both codes and shows them in the readouts, or reports the failure.
    void TlacitkoClick();

  private:
    Ui::TTestForm ui_;
    std::unique_ptr<zdroj::SupplyLink> link_;
    QTimer Casovac;  // the poll, every 100 ms from construction on
};
