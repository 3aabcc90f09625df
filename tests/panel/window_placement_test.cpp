// The window on a real X server of a given size (see CMakeLists): it opens at the place that
// ZDROJ_EXPECTED_TOP_LEFT names, whole within the screen's available area.
#include <QScreen>
#include <QtTest>

#include "panel/main_window.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"
#include "tests/support/scripted_bridge.h"

class WindowPlacementTest : public QObject {
    Q_OBJECT

  private slots:
    void opensWholeOnTheScreen() {
        const QStringList expected =
            qEnvironmentVariable("ZDROJ_EXPECTED_TOP_LEFT").split(QLatin1Char(','));
        QCOMPARE(expected.size(), 2);
        const QPoint topLeft(expected[0].toInt(), expected[1].toInt());

        auto script = std::make_shared<zdroj::test::BridgeScript>();
        zdroj::test::ModelWindow window(zdroj::test::scriptedLink(script),
                                        zdroj::test::silentAlarm());
        TTestForm& form = *window.form;
        QCOMPARE(form.pos(), topLeft);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Some paints later, where the window has been checked again with its frame.
        QTest::qWait(200);

        const QRect available = form.screen()->availableGeometry();
        qInfo() << "available" << available << "frame" << form.frameGeometry();
        QCOMPARE(form.pos(), topLeft);
        QCOMPARE(form.size(), QSize(609, 482));
        QVERIFY(available.contains(form.frameGeometry()));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
