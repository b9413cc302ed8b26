#include "ProbePool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "AVProbe.h"
#include "Concurrency.h"
#include "FFmpegProfile.h"
#include "SourceFile.h"

namespace tessera {

TProbePool::TProbePool(std::string LibraryFolder, int Threads, TDone Done)
    : FThreadCount(Threads > 0 ? Threads : MachineCores()), FNice(5),
      FMakeProbe([LibraryFolder] { return std::unique_ptr<TCustomAVProbe>(TFFVCLUtils::CreateProbe(LibraryFolder)); }),
      FDone(std::move(Done)) {}

TProbePool::TProbePool(int Threads, int Nice, TMakeProbe MakeProbe, TExamine Examine)
    : FThreadCount(Threads > 0 ? Threads : MachineCores()), FNice(Nice), FMakeProbe(std::move(MakeProbe)),
      FExamine(std::move(Examine)) {}

TProbePool::~TProbePool() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FQueue.clear();
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
}

void TProbePool::Submit(uint64_t Ticket, std::string FileName) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.emplace_back(Ticket, std::move(FileName));
    }
    // Threads start when there is work, up to the count.
    if (int(FThreads.size()) < FThreadCount) FThreads.emplace_back(&TProbePool::Run, this);
    FWake.notify_one();
}

void TProbePool::Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    FQueue.clear();
}

size_t TProbePool::Pending() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FQueue.size() + FBusy;
}

void TProbePool::Run() {
    // Below the window's thread: a busy machine still answers the user first. (Linux gives every
    // thread its own nice value; a failure leaves the default.)
    if (FNice > 0) {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0) ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), std::min(nice + FNice, 19));
    }
    std::unique_ptr<TCustomAVProbe> probe;
    std::string libraryError;
    try {
        probe = FMakeProbe();
    } catch (const std::exception& e) {
        libraryError = e.what();
    }
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty()) return;  // stopping
        auto [ticket, file] = std::move(FQueue.front());
        FQueue.pop_front();
        ++FBusy;
        lock.unlock();
        if (FExamine) {
            FExamine(ticket, file, probe.get(), libraryError);
            lock.lock();
            --FBusy;
            continue;
        }
        int64_t duration = -1;
        std::string error = libraryError;
        // A FIFO, socket or device would hold the thread for ever: it has no duration.
        if (const std::string refused = RefusedSourceReason(file); !refused.empty()) {
            if (error.empty()) error = refused;
        } else if (probe) {
            if (probe->LoadFile(file, "")) {
                TFileStreamInfo info;
                probe->GetFileStreamInfo(info);
                duration = info.Duration;
                probe->CloseFile();
            } else {
                error = probe->LastErrMsg();
            }
        }
        // Handed over and no longer under way in one step: whoever reads Pending on the result's
        // arrival never counts it still.
        lock.lock();
        --FBusy;
        if (FDone) FDone(ticket, duration, error);
    }
}

int64_t TProbePool::ProbeDuration(const std::string& LibraryFolder, const std::string& FileName) {
    if (!RefusedSourceReason(FileName).empty()) return -1;
    std::unique_ptr<TAVProbe> probe = TFFVCLUtils::CreateProbe(LibraryFolder);
    probe->LoadFile(FileName, "");
    TFileStreamInfo info;
    probe->GetFileStreamInfo(info);
    return info.Duration;
}

}  // namespace tessera
