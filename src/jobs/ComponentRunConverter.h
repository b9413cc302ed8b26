#pragma once
// IRunConverter on the converter component: passes the operations through and hands the
// component's worker-thread events over to the owner thread through the event relay (EventRelay.h:
// CallInMainThread by default; a window may install its own Deliver, e.g. a queued call).
#include <memory>

#include "ConversionRun.h"
#include "EventRelay.h"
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

    using TDeliver = TEventRelay::TDeliver;
    // How a handler call reaches the owner thread; CallInMainThread when empty.
    void SetDeliver(TDeliver Deliver) { FRelay->SetDeliver(std::move(Deliver)); }

private:
    TCustomFFmpegVCL& FComponent;
    std::shared_ptr<TEventRelay> FRelay = std::make_shared<TEventRelay>();
};

}  // namespace tessera
