#include "app/test_form.h"

#include <QScrollBar>

#include "panel/bar_keys.h"
#include "panel/window_layout.h"

TTestForm::TTestForm(std::unique_ptr<zdroj::SupplyLink> link, QWidget* owner)
    : QWidget(owner), link_(std::move(link)) {
    useFontSubstitutes();
    ui_.setupUi(this);
    finishLayout(*this);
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
    connect(ui_.Tlacitko, &QPushButton::clicked, this, &TTestForm::TlacitkoClick);

    move(kStoredLeft, kStoredTop);
    resize(kClientWidth, kClientHeight);
    link_->OpenSupply();
}

TTestForm::~TTestForm() { link_->CloseSupply(); }
