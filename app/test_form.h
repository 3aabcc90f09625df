#pragma once

#include <QWidget>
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

    // Throws zdroj::SupplyError when the supply cannot be opened.
    explicit TTestForm(std::unique_ptr<zdroj::SupplyLink> link, QWidget* owner = nullptr);
    ~TTestForm() override;

    zdroj::SupplyLink& link() { return *link_; }

  private:
    Ui::TTestForm ui_;
    std::unique_ptr<zdroj::SupplyLink> link_;
};
