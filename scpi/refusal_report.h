#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace zdroj::scpi {

// Tells the clients the service refuses, at most one line a second however many come: the
// first after a quiet second at once, those that follow within the second as one line with
// their count once it ends. A flood of connections then costs the journal a line a second.
class RefusalReport : public QObject {
  public:
    using Tell = std::function<void(const QString& line)>;
    static constexpr int kQuietMs = 1000;

    RefusalReport(Tell tell, int most, QObject* parent = nullptr);

    void refused(const QString& address);

  private:
    void secondEnded();

    Tell tell_;
    int most_;
    QTimer second_;  // running: a line was told less than a second ago
    int held_ = 0;   // refused since that line, not told yet
    QString lastAddress_;
};

}  // namespace zdroj::scpi
