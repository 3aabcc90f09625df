// The built window against its designed layout: every component's name, kind, stacking order,
// place, size, text and font, and the window's caption, size, bars, tab order and timer.
#include <QtTest>

#include "link/protocol.h"
#include "panel/fuse_indicator.h"
#include "panel/main_window.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"
#include "tests/support/scripted_bridge.h"

using zdroj::test::BridgeScript;
using zdroj::test::scriptedLink;

namespace {

// How far a label that sizes itself to its text may differ from its designed size: the fonts
// here are metric-compatible stand-ins, whose hinted widths and line heights differ from the
// originals' by a pixel or two, and by up to 2 % along a long line.
bool closeToDesigned(int actual, int designed) {
    // Integer arithmetic makes 3 pixels the tolerance for any designed size below 200, as 185 * 2
    // / 100 is 3; above that the 2 % takes over, so Label13's width of 557 allows 11, from 546 to
    // 568. Both ends pass.
    return qAbs(actual - designed) <= qMax(3, designed * 2 / 100);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        script_ = std::make_shared<BridgeScript>();
        window_ = std::make_unique<zdroj::test::ModelWindow>(scriptedLink(script_),
                                                             zdroj::test::silentAlarm());
        form_ = window_->form.get();
    }
    void cleanup() {
        form_ = nullptr;
        window_.reset();
    }

    // The columns are filled by position in row() but fetched by name and type in components(), so
    // a change to one has to be made in all three places.
    void components_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("autoSize");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");

        const QString frame = QStringLiteral("QFrame");
        const QString label = QStringLiteral("QLabel");
        const QString sans = QStringLiteral("MS Sans Serif");
        const QString serif = QStringLiteral("Times New Roman");
        const QString mono = QStringLiteral("Courier New");
        const QString none;
        int order = 0;
        // The counter is captured by reference and goes up with each call, so the sequence of the
        // calls below is the expected stacking order. A row put in the middle shifts the expected
        // place of all that follow.
        auto row = [&](const char* name, const QString& kind, QRect geometry, bool autoSize,
                       const char* text, const QString& family, int pixelSize, bool bold) {
            // The row's name doubles as the expected object name, which components() reads back
            // from the data tag. The texts hold Czech letters, hence UTF-8.
            QTest::newRow(name) << order++ << kind << geometry << autoSize
                                << QString::fromUtf8(text) << family << pixelSize << bold;
        };
        // Components without a font of their own have the window's: MS Sans Serif, 11 pixels.
        row("bvVolt", frame, {0, 0, 609, 425}, false, "", sans, 11, false);
        row("Volt", label, {40, 328, 201, 89}, false, "00,0", mono, 80, true);
        row("Amper", label, {368, 328, 209, 97}, false, "0,00", mono, 80, true);
        // className() gives the most derived class that has Q_OBJECT; without that macro in
        // FuseIndicator its base class's name would come back and this row would fail.
        row("pojistka", "FuseIndicator", {288, 176, 41, 41}, false, "", sans, 11, false);
        // This frame comes after Volt and covers its box, x 32 to 240 over 40 to 240, so the
        // digits stay visible only because the frame is not filled.
        row("Bevel1", frame, {32, 320, 209, 97}, false, "", sans, 11, false);
        row("Bevel2", frame, {368, 320, 209, 97}, false, "", sans, 11, false);
        row("Label1", label, {8, 432, 14, 20}, true, "U", sans, 16, true);
        row("Label2", label, {12, 457, 6, 20}, true, "I", sans, 16, true);
        // Label1 and Label2 lie inside this frame but beneath it in the stack, so they too depend
        // on its being unfilled.
        row("bvNastav", frame, {0, 424, 609, 57}, false, "", sans, 11, false);
        row("Label3", label, {88, 296, 89, 23}, true, "Napětí [V]", serif, 21, false);
        row("Label4", label, {376, 296, 185, 23}, true, "Proudová pojistka [A]", serif, 21, false);
        row("Label5", label, {120, 264, 372, 26}, true, "Změna výstupních parametrů zdroje", serif,
            24, true);
        row("VoltAkt", label, {24, 128, 233, 113}, false, "00,0", mono, 96, true);
        row("AmperAkt", label, {352, 128, 233, 113}, false, "0,00", mono, 96, true);
        row("Bevel3", frame, {24, 128, 233, 105}, false, "", sans, 11, false);
        row("Bevel4", frame, {352, 128, 233, 105}, false, "", sans, 11, false);
        row("Label8", label, {88, 104, 89, 23}, true, "Napětí [V]", serif, 21, false);
        row("Label9", label, {376, 104, 185, 23}, true, "Proudová pojistka [A]", serif, 21, false);
        row("Label10", label, {264, 128, 81, 23}, true, "Proudová", serif, 21, false);
        row("Label11", label, {272, 152, 66, 23}, true, "pojistka", serif, 21, false);
        row("Label12", label, {128, 72, 367, 26}, true, "Aktuální výstupní parametry zdroje", serif,
            24, true);
        row("Label13", label, {32, 8, 557, 40}, true, "Laboratorní zdroj 0 až 24V (0 až 2A)", serif,
            35, true);
        row("sbVolt", "QScrollBar", {32, 432, 545, 16}, false, "", sans, 11, false);
        row("sbAmper", "QScrollBar", {32, 456, 545, 16}, false, "", sans, 11, false);
        // The last row gets order 24, which agrees with the count of 25 in components(). A
        // component added to the window needs a row here and a new count there.
        row("Tlacitko", "QPushButton", {248, 352, 97, 33}, false, "Nastavit", sans, 16, false);
    }
    void components() {
        QFETCH(int, order);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(bool, autoSize);
        QFETCH(QString, text);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        const QString name = QString::fromLatin1(QTest::currentDataTag());

        // Qt paints later siblings over earlier ones, so the order of the window's children is
        // both the creation order and the painting order.
        QList<QWidget*> stacked;
        // Only direct children count. The list also holds objects that are not widgets, such as
        // the timer, and the type check is what makes the static_cast valid.
        for (QObject* child : form_->children())
            if (child->isWidgetType()) stacked.append(static_cast<QWidget*>(child));
        // A failed QCOMPARE leaves the function, so at() below is not reached with an index past
        // the end.
        QCOMPARE(stacked.size(), 25);
        QWidget* widget = stacked.at(order);
        QCOMPARE(widget->objectName(), name);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);

        QCOMPARE(widget->pos(), geometry.topLeft());
        if (autoSize) {
            // Sized to its text in the font at hand, which comes close to the designed size.
            QCOMPARE(widget->size(), widget->sizeHint());
            QVERIFY2(
                closeToDesigned(widget->width(), geometry.width()) &&
                    closeToDesigned(widget->height(), geometry.height()),
                qPrintable(QStringLiteral("%1 x %2").arg(widget->width()).arg(widget->height())));
        } else {
            QCOMPARE(widget->size(), geometry.size());
        }

        // Text is compared only for labels and buttons; for frames, bars and the indicator the
        // empty text in the table is not looked at.
        if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
        // family() returns the name that was asked for, not the font found for it, so this holds
        // with substitute fonts. pixelSize() would be -1 had the size been set in points.
        QCOMPARE(widget->font().family(), family);
        QCOMPARE(widget->font().pixelSize(), pixelSize);
        QCOMPARE(widget->font().bold(), bold);

        // The kind is compared by name because QLabel derives from QFrame, so a qobject_cast would
        // let the labels in as well.
        if (kind == QLatin1String("QFrame")) {
            auto* bevel = static_cast<QFrame*>(widget);
            QCOMPARE(bevel->frameShape(), QFrame::Panel);
            QCOMPARE(bevel->frameShadow(), QFrame::Raised);
            QCOMPARE(bevel->lineWidth(), 1);
            // Only the frame is drawn: what lies beneath shows through.
            QVERIFY(!bevel->autoFillBackground());
        }
    }

    // The readouts and previews: black digits at the top of their boxes; the current preview
    // is centred and lets the frame's background through, the others fill their boxes.
    void readoutsAndPreviews_data() {
        QTest::addColumn<Qt::Alignment>("alignment");
        QTest::addColumn<bool>("filled");
        QTest::newRow("Volt") << (Qt::AlignLeft | Qt::AlignTop) << true;
        QTest::newRow("Amper") << (Qt::AlignHCenter | Qt::AlignTop) << false;
        QTest::newRow("VoltAkt") << (Qt::AlignLeft | Qt::AlignTop) << true;
        QTest::newRow("AmperAkt") << (Qt::AlignLeft | Qt::AlignTop) << true;
    }
    void readoutsAndPreviews() {
        QFETCH(Qt::Alignment, alignment);
        QFETCH(bool, filled);
        auto* label = form_->findChild<QLabel*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(label);
        QCOMPARE(label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
                 alignment);
        QCOMPARE(label->autoFillBackground(), filled);
        // WindowText is the colour a label draws its text in. The background colour is compared
        // for Amper too, though it does not paint it.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(label->palette().color(QPalette::Window),
                 form_->palette().color(QPalette::Window));
    }

    void window() {
        QCOMPARE(form_->objectName(), QStringLiteral("TestForm"));
        QCOMPARE(form_->windowTitle(), QString::fromUtf8("Laboratorní zdroj 0-24V a 0-2A"));
        QCOMPARE(form_->size(), QSize(609, 482));
        QCOMPARE(form_->pos(), QPoint(445, 119));
        QCOMPARE(form_->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(form_->font().pixelSize(), 11);

        const QIcon icon = form_->windowIcon();
        QVERIFY(!icon.isNull());
        // The exact list also turns down an icon that is not null but holds no picture, or one
        // with further sizes.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(99, 99)});

        auto* indicator = form_->findChild<FuseIndicator*>(QStringLiteral("pojistka"));
        QVERIFY(indicator);
        // Nothing in this test runs the event loop, so the poll timer cannot have changed the
        // colour before this point.
        QCOMPARE(indicator->color(), QColor(0, 255, 0));
    }

    void bars_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("largestCode");  // what the protocol lets a user set
        QTest::newRow("sbVolt") << 240 << zdroj::protocol::kVoltage.maximumCode;
        QTest::newRow("sbAmper") << 200 << zdroj::protocol::kCurrent.maximumCode;
    }
    void bars() {
        QFETCH(int, maximum);
        QFETCH(int, largestCode);
        auto* bar = form_->findChild<QScrollBar*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(bar);
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(bar->maximum(), largestCode);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 1);
        QVERIFY(bar->focusPolicy() & Qt::TabFocus);
    }

    // The focus starts on sbVolt and Tab walks sbVolt, sbAmper, Tlacitko and round again.
    void tabOrder() {
        form_->show();
        QApplication::setActiveWindow(form_);
        QVERIFY(QTest::qWaitForWindowActive(form_));
        QStringList walked;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(QApplication::focusWidget());
            walked << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(walked, (QStringList{"sbVolt", "sbAmper", "Tlacitko", "sbVolt"}));
    }

    // The poll's timer is the model's: the window follows its answered polls.
    void pollTimer() {
        auto* timer = window_->model.findChild<QTimer*>(QStringLiteral("Casovac"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 100);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
    }

  private:
    std::shared_ptr<BridgeScript> script_;
    std::unique_ptr<zdroj::test::ModelWindow> window_;
    TTestForm* form_ = nullptr;
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
