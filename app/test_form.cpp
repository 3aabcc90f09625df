#include "app/test_form.h"

TTestForm::TTestForm(std::unique_ptr<zdroj::SupplyLink> link, QWidget* owner)
    : QWidget(owner), link_(std::move(link)) {
    ui_.setupUi(this);
    resize(kClientWidth, kClientHeight);
    link_->OpenSupply();
}

TTestForm::~TTestForm() { link_->CloseSupply(); }
