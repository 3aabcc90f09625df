/*
 * Judges a source's setting by two independent states: a lock held by one source, and a latch set
 * when the watchdog's timer runs out. Arming, feeding and a new delay work on one single-shot
 * timer, whose timeout sets the latch; refusals then meet every source until clear(), even after
 * disarm().
 */
#include "model/access_guard.h"

#include <utility>

namespace zdroj {

AccessGuard::AccessGuard(QObject* parent) : QObject(parent) {
    silence_.setSingleShot(true);
    // A coarse timer may fire 5 % early: a watchdog must not cut a client that kept its time.
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &AccessGuard::trip);
}

Refusal AccessGuard::refusalFor(Source source) const {
    if (latched_) return Refusal::WatchdogTripped;
    if (lockedFor(source)) return Refusal::Locked;
    return Refusal::None;
}

bool AccessGuard::requestLock(Source source, QString owner) {
    // The holder asking again is granted, but the first owner text stays and nothing is emitted.
    if (holder_) return holder_ == source;
    holder_ = source;
    owner_ = std::move(owner);
    emit changed();
    return true;
}

void AccessGuard::releaseLock(Source source) {
    if (!holder_ || holder_ != source) return;
    holder_ = nullptr;
    owner_.clear();
    emit changed();
}

std::optional<QString> AccessGuard::lockOwner() const {
    if (!holder_) return std::nullopt;
    return owner_;
}

void AccessGuard::arm(std::chrono::milliseconds delay) {
    const bool change = !armed_ || delay_ != delay;
    armed_ = true;
    delay_ = delay;
    if (!latched_) silence_.start(delay_);
    if (change) emit changed();
}

void AccessGuard::disarm() {
    silence_.stop();
    if (std::exchange(armed_, false)) emit changed();
}

void AccessGuard::setDelay(std::chrono::milliseconds delay) {
    if (std::exchange(delay_, delay) == delay) return;
    if (armed_ && !latched_) silence_.start(delay_);
    emit changed();
}

void AccessGuard::feed() {
    if (armed_) silence_.start(delay_);
}

void AccessGuard::clear() {
    if (!std::exchange(latched_, false)) return;
    // The delay counts again from the clear, not from the last word before the trip.
    if (armed_) silence_.start(delay_);
    emit changed();
}

void AccessGuard::trip() {
    // feed() restarts the timer even while latched, so a timeout can arrive here again; the latch
    // keeps it from counting as a second trip.
    if (!armed_ || latched_) return;
    latched_ = true;
    ++trips_;
    emit watchdogTripped();
    emit changed();
}

}  // namespace zdroj
