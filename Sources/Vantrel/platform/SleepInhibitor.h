#pragma once

// Keeps the machine from idle sleep while a rebuild runs: logind's
// Inhibit("idle:sleep", "Vantrel", reason, "block") over the system bus. The
// lock is the file descriptor logind hands back; it is held until end() or
// the destruction of the SleepInhibitor, whichever comes first. Without a
// system bus, or without logind on it, nothing is held and nothing fails.

#include <QString>

#include <atomic>
#include <memory>

class SleepInhibitor {
public:
    // Starts the request and returns at once; logind's answer arrives on
    // the calling thread's event loop (the GUI thread's).
    static std::shared_ptr<SleepInhibitor> begin(const QString &reason);

    // Releases the lock, or makes sure a lock still on its way is released
    // as it arrives. Any thread; more than one call is harmless.
    void end();

    // True while logind's lock is held.
    bool isHeld() const { return fd_.load(std::memory_order_acquire) >= 0; }

    ~SleepInhibitor();

    SleepInhibitor(const SleepInhibitor &) = delete;
    SleepInhibitor &operator=(const SleepInhibitor &) = delete;

private:
    SleepInhibitor() = default;
    void arrived(int fd);

    static constexpr int kPending = -2; // asked, no answer yet
    static constexpr int kNone = -1;    // ended, refused or no bus
    std::atomic<int> fd_{kPending};
};
