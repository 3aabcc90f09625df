// The line told when the announcement fails is Czech whatever Avahi's error: none carries
// Avahi's own (English) words for it.
#include <avahi-common/error.h>

#include <QtTest>

#include "announce/texts.h"

class AnnounceTextsTest : public QObject {
    Q_OBJECT

  private slots:
    void noAvahiWordsInTheLine() {
        for (int error = AVAHI_ERR_FAILURE; error > AVAHI_ERR_MAX; --error) {
            const QString line = zdroj::texts::notAnnounced(error);
            const QString avahiWords = QString::fromUtf8(avahi_strerror(error));
            QVERIFY2(!line.contains(avahiWords), qPrintable(line));
            QVERIFY2(line.startsWith(QStringLiteral("v místní síti (mDNS) neohlášeno: ")),
                     qPrintable(line));
        }
        QCOMPARE(
            zdroj::texts::notAnnounced(AVAHI_ERR_NO_DAEMON),
            QStringLiteral("v místní síti (mDNS) neohlášeno: démon Avahi nedostupný (neběží)"));
    }
};

QTEST_GUILESS_MAIN(AnnounceTextsTest)
#include "announce_texts_test.moc"
