// What a user under a locale far from Czech meets (the test runs under ar_EG, see CMakeLists):
// Qt's own texts in Czech, digits 0-9 in the previews and readouts, the locale's separator.
#include <QMenu>
#include <QtTest>

#include "app/zdroj_application.h"
#include "panel/main_window.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"
#include "tests/support/scripted_bridge.h"

using zdroj::test::BridgeScript;
using zdroj::test::scriptedLink;

namespace {

const QString kArabicSeparator(QChar(0x066B));

// The texts of the context menu that `widget` opens at its centre, separators left out.
QStringList contextMenuTexts(QWidget& widget) {
    QStringList texts;
    bool seen = false;
    // The menu runs its own event loop; read it and close it from there.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text();
        seen = true;
        menu->close();
    });
    reader.start(10);
    const QPoint centre = widget.rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre, widget.mapToGlobal(centre));
    QApplication::sendEvent(&widget, &event);
    if (!seen) texts << QStringLiteral("(no menu)");
    return texts;
}

}  // namespace

class UserLocaleTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Only a locale with digits of its own shows that the window writes 0-9.
        QCOMPARE(QLocale::system().name(), QStringLiteral("ar_EG"));
        QVERIFY(QLocale::system().zeroDigit() != QStringLiteral("0"));
        QCOMPARE(QLocale::system().decimalPoint(), kArabicSeparator);
    }

    void init() {
        script_ = std::make_shared<BridgeScript>();
        window_ = std::make_unique<zdroj::test::ModelWindow>(scriptedLink(script_),
                                                             zdroj::test::silentAlarm());
        form_ = window_->form.get();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
    }
    void cleanup() {
        form_ = nullptr;
        window_.reset();
    }

    void barsContextMenuIsCzech_data() {
        QTest::addColumn<QString>("bar");
        QTest::newRow("sbVolt") << "sbVolt";
        QTest::newRow("sbAmper") << "sbAmper";
    }
    void barsContextMenuIsCzech() {
        QFETCH(QString, bar);
        auto* scrollBar = form_->findChild<QScrollBar*>(bar);
        QVERIFY(scrollBar);
        QCOMPARE(contextMenuTexts(*scrollBar),
                 (QStringList{
                     QString::fromUtf8("Projíždět až sem"), QString::fromUtf8("Levý okraj"),
                     QString::fromUtf8("Pravý okraj"), QString::fromUtf8("O stranu doleva"),
                     QString::fromUtf8("O stranu doprava"), QString::fromUtf8("Projíždět doleva"),
                     QString::fromUtf8("Projíždět doprava")}));
        // The window reads left to right: Qt does not mirror it for a right-to-left locale.
        QCOMPARE(form_->layoutDirection(), Qt::LeftToRight);
    }

    void previewsAndReadoutsWriteDigitsZeroToNine() {
        const Ui::TTestForm& ui = form_->ui();
        ui.sbVolt->setValue(123);
        ui.sbAmper->setValue(150);
        QCOMPARE(ui.Volt->text(), "12" + kArabicSeparator + "3");
        QCOMPARE(ui.Amper->text(), "1" + kArabicSeparator + "50");

        script_->take();
        script_->reads = {std::uint8_t(123), std::uint8_t(150)};
        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(1));
        QCOMPARE(ui.VoltAkt->text(), "12" + kArabicSeparator + "3");
        QCOMPARE(ui.AmperAkt->text(), "1" + kArabicSeparator + "50");

        // Actual values from the supply, as a poll reads them.
        script_->statuses = {zdroj::protocol::kDsrValuesWaiting};
        script_->reads = {std::uint8_t(5), std::uint8_t(7)};
        QTRY_COMPARE(ui.VoltAkt->text(), "00" + kArabicSeparator + "5");
        QCOMPARE(ui.AmperAkt->text(), "0" + kArabicSeparator + "07");
    }

  private:
    std::shared_ptr<BridgeScript> script_;
    std::unique_ptr<zdroj::test::ModelWindow> window_;
    TTestForm* form_ = nullptr;
};

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    UserLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "user_locale_test.moc"
