// Where the window's frame goes so that it lies whole within the screen's available area.
#include <QtTest>

#include "panel/screen_fit.h"

class ScreenFitTest : public QObject {
    Q_OBJECT

  private slots:
    void fittedTopLeft_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");

        // The window's frame at its stored place, without and with a window manager's frame.
        const QRect window(445, 119, 609, 482);
        const QRect framed(445, 119, 609 + 2 * 4, 482 + 30 + 4);
        QTest::newRow("large screen") << window << QRect(0, 0, 1920, 1080) << QPoint(445, 119);
        QTest::newRow("just fits") << window << QRect(0, 0, 1054, 601) << QPoint(445, 119);
        QTest::newRow("1024 x 768") << window << QRect(0, 0, 1024, 768) << QPoint(415, 119);
        QTest::newRow("1024 x 768, framed") << framed << QRect(0, 0, 1024, 768) << QPoint(407, 119);
        QTest::newRow("800 x 600") << window << QRect(0, 0, 800, 600) << QPoint(191, 118);
        // A panel along the bottom and one along the left take their share of the screen.
        QTest::newRow("panels") << window << QRect(100, 0, 924, 570) << QPoint(415, 88);
        // Left of and above the area: it moves right and down by as little.
        QTest::newRow("second screen to the right")
            << window << QRect(1920, 0, 1280, 1024) << QPoint(1920, 119);
        QTest::newRow("below a top panel")
            << window << QRect(0, 150, 1920, 930) << QPoint(445, 150);
        // QT_SCALE_FACTOR=2 on 1280 x 1024: the window fills the area but for a corner.
        QTest::newRow("scaled twice") << window << QRect(0, 0, 640, 512) << QPoint(31, 30);
        // Larger than the area: the top-left corner, with the title bar, stays on the screen.
        QTest::newRow("larger than the area") << framed << QRect(0, 0, 600, 400) << QPoint(0, 0);
        QTest::newRow("larger, area not at 0")
            << framed << QRect(50, 20, 600, 400) << QPoint(50, 20);
    }
    void fittedTopLeft() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        QCOMPARE(::fittedTopLeft(frame, available), topLeft);
    }
};

QTEST_APPLESS_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
