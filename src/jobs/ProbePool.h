#pragma once
// A pool of probe threads: files are probed in the order they were submitted, on as many threads as
// the cores allow, each thread with a probe of its own, so that adding thousands of files never
// holds up the window and a run sets up thousands of jobs in a fraction of the time. The job list
// asks for the container duration (TDone); a run examines each file further (TExamine).
//
// Threading: the pool's threads run Nice steps below the process (five for the job list). Submit,
// Clear and the destructor on one (the owner's) thread. Done runs on a pool thread under the pool's
// lock (a result handed over is no longer Pending), Examine on a pool thread outside it; neither
// after the destructor has returned, and neither may call back into the pool.
// Failures: a file the probe cannot open reports -1, as does every file when the media libraries
// cannot be loaded (the probe's error text goes to Done); a FIFO, socket or device is never opened
// (RefusedSourceReason) and reports -1.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessera {

class TCustomAVProbe;

class TProbePool {
public:
    // Ticket: the submitter's name for the file; Duration in microseconds, -1 when unknown; Error why
    // the file could not be read (the probe's open error, a FIFO refused, the libraries missing), ""
    // when it was.
    using TDone = std::function<void(uint64_t Ticket, int64_t Duration, const std::string& Error)>;
    // The thread's probe (nullptr when it could not be made: the reason in ProbeError) and one file.
    // A FIFO, socket or device reaches Examine too: it must not open it.
    using TExamine = std::function<void(uint64_t Ticket, const std::string& FileName, TCustomAVProbe* Probe,
                                        const std::string& ProbeError)>;
    // Makes a thread's probe; throws std::exception when it cannot.
    using TMakeProbe = std::function<std::unique_ptr<TCustomAVProbe>()>;

    // Threads <= 0: one per usable core. Threads start with the first Submit.
    TProbePool(std::string LibraryFolder, int Threads, TDone Done);
    TProbePool(int Threads, int Nice, TMakeProbe MakeProbe, TExamine Examine);
    // Drops what is still queued and waits for the probes under way (their results still reach Done).
    ~TProbePool();
    TProbePool(const TProbePool&) = delete;
    TProbePool& operator=(const TProbePool&) = delete;

    void Submit(uint64_t Ticket, std::string FileName);
    // Drops what is queued; probes under way still report.
    void Clear();
    // Files queued or under way.
    size_t Pending() const;
    int Threads() const { return FThreadCount; }

    // The duration as one probe on the calling thread finds it (the pool's own measure), -1 when
    // unknown.
    static int64_t ProbeDuration(const std::string& LibraryFolder, const std::string& FileName);

private:
    void Run();

    const int FThreadCount;
    const int FNice;
    const TMakeProbe FMakeProbe;
    const TExamine FExamine;
    const TDone FDone;  // the job list's duration probe (instead of FExamine)
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::pair<uint64_t, std::string>> FQueue;  // guarded by FLock
    size_t FBusy = 0;                                      // guarded by FLock
    bool FStopping = false;                                // guarded by FLock
    std::vector<std::thread> FThreads;                     // owner thread only
};

}  // namespace tessera
