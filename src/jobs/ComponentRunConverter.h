#pragma once
// IRunConverter on the converter component: passes the operations through and hands the
// component's worker-thread events over to the owner thread.
//
// Delivery: by default with CallInMainThread (the worker waits until the main thread has run the
// handler; the main thread must keep serving hand-overs while it waits, as WaitServingMainThread
// does). A window may install its own Deliver (e.g. a queued call). After SetEvents(nullptr, nullptr)
// no handed-over event reaches the old handlers, even one already on its way.
#include <functional>
#include <memory>
#include <mutex>

#include "ConversionRun.h"
#include "FFmpegVCL.h"

namespace tessera {

class TComponentRunConverter : public IRunConverter {
public:
    explicit TComponentRunConverter(TCustomFFmpegVCL& Component);
    ~TComponentRunConverter() override;

    bool LoadAVLib(const std::string& LibraryFolder) override { return FComponent.LoadAVLib(LibraryFolder); }
    int AddInput(const std::string& FileName, const TInputOptions& Options) override {
        return FComponent.AddInput(FileName, &Options);
    }
    bool AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions& Options) override {
        return FComponent.AddOutput(TaskIndex, FileName, &Options);
    }
    void RemoveTask(int TaskIndex) override { FComponent.RemoveTask(TaskIndex); }
    void StartConvert(int ThreadCount) override { FComponent.StartConvert(ThreadCount); }
    void Pause() override { FComponent.Pause(); }
    void Resume() override { FComponent.Resume(); }
    void Stop(bool WaitForStop) override { FComponent.Stop(WaitForStop); }
    void ClearTasks() override { FComponent.ClearTasks(); }
    std::string LastErrMsg() const override { return FComponent.LastErrMsg(); }
    void SetCodecThreads(int Count) override { FComponent.SetCodecThreads(Count); }
    void SetEvents(TProgressHandler OnProgress, TTerminateHandler OnTerminate) override;
    // Progress with all its values and the ends (the component's log lines carry no task).
    void SetEventSink(TEventSink Sink) override;

    using TDeliver = std::function<void(const std::function<void()>&)>;
    // How a handler call reaches the owner thread; CallInMainThread when empty.
    void SetDeliver(TDeliver Deliver);

private:
    struct THandlers {
        std::mutex Lock;
        TProgressHandler Progress;
        TTerminateHandler Terminate;
        TEventSink Sink;
        TDeliver Deliver;
        void Hand(const std::function<void()>& Call);
    };

    TCustomFFmpegVCL& FComponent;
    std::shared_ptr<THandlers> FHandlers = std::make_shared<THandlers>();
};

}  // namespace tessera
