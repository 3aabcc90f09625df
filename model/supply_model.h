#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/supply_link.h"

namespace zdroj {

// The supply as every front-end sees it. It owns the link, turns a poll into what the supply
// told (its fuse, its actual values, its loss) and a setting into its result, and keeps what the
// window's indicator and readouts show, announcing each change. Every call blocks the caller as
// the link does, so a front-end that serves several sources (ticks, clicks, clients) from one
// thread never interleaves a setting with a poll.
class SupplyModel : public QObject {
    Q_OBJECT

  public:
    explicit SupplyModel(std::unique_ptr<SupplyLink> link, QObject* parent = nullptr);
    ~SupplyModel() override;

    // Opens the supply (the link's OpenSupply, with `whileWaiting` run inside its start-up wait).
    // Throws SupplyError when no supply can be opened.
    void open(const std::function<void()>& whileWaiting = {});
    void close();

    // A poll in two steps, so that a front-end can act on the fuse before the values are read:
    // the modem-status lines, nothing when the bridge did not answer ...
    std::optional<std::uint16_t> readLines();
    // ... and, on DSR, the two actual values, nothing when fewer than two bytes came.
    std::optional<ActualValues> readValues();
    // Both steps at once; false when the bridge did not answer the lines.
    bool poll();

    // One setting exchange; true once the supply echoed both codes.
    bool sendSetting(std::uint8_t voltageCode, std::uint8_t currentCode);

    // The fuse at the last answered poll.
    bool fuseTripped() const { return fuseTripped_; }
    // What the readouts show: the last confirmed setting or the last reported values, whichever
    // came later; nothing before either.
    std::optional<ActualValues> readouts() const { return readouts_; }
    // The last values the supply reported as actual.
    std::optional<ActualValues> reported() const { return reported_; }
    // The last confirmed setting; before any, the first values the supply reported.
    std::optional<ActualValues> programmed() const { return programmed_; }
    // Since the open: trips of the fuse seen, and settings confirmed and failed.
    int fuseTrips() const { return fuseTrips_; }
    int settingsConfirmed() const { return settingsConfirmed_; }
    int settingsFailed() const { return settingsFailed_; }
    SupplyLoss loss() const { return link_->loss(); }
    bool supplyLost() const { return link_->supplyLost(); }
    bool isOpen() const { return link_->isOpen(); }
    const SupplyLink& link() const { return *link_; }
    // The USB serial string of the supply opened; empty when it has none (or for a supply that is
    // not on USB).
    std::string serialNumber() const;

  signals:
    void fuseChanged(bool tripped);
    void readoutsChanged(zdroj::ActualValues codes);
    void programmedChanged(zdroj::ActualValues codes);
    // Once, when the link finds the supply gone.
    void lost(zdroj::SupplyLoss loss);

  private:
    void showReadouts(ActualValues codes);
    void program(ActualValues codes);
    void noticeLoss();

    std::unique_ptr<SupplyLink> link_;
    bool fuseTripped_ = false;
    std::optional<ActualValues> readouts_;
    std::optional<ActualValues> reported_;
    std::optional<ActualValues> programmed_;
    bool lossTold_ = false;
    int fuseTrips_ = 0;
    int settingsConfirmed_ = 0;
    int settingsFailed_ = 0;
};

}  // namespace zdroj
