#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace zdroj::scpi {

// Tells the clients a service refuses, at most one line a second however many come: the
// first after a quiet second at once, those that follow within the second as one line with
// their count once it ends. A flood of connections then costs the journal a line a second.
// The SCPI service and the page's share it; each says a refusal in its own words.
class RefusalReport : public QObject {
  public:
    using Tell = std::function<void(const QString& line)>;
    struct Words {
        // The line for one refusal; `what` as refused() was given it (the client's address).
        std::function<QString(const QString& what)> one;
        // The line for `count` refusals within a second, the last of them `lastWhat`.
        std::function<QString(int count, const QString& lastWhat)> more;
    };
    static constexpr int kQuietMs = 1000;

    RefusalReport(Tell tell, Words words, QObject* parent = nullptr);

    void refused(const QString& what);
    // Tells the count of the second under way at once, for an end that does not wait for it.
    void flush();

  private:
    void secondEnded();

    Tell tell_;
    Words words_;
    QTimer second_;  // running: a line was told less than a second ago
    int held_ = 0;   // refused since that line, not told yet
    QString lastWhat_;
};

}  // namespace zdroj::scpi
