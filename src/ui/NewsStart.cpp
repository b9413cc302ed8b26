#include "NewsStart.h"

#include <QCoreApplication>

#include "MOXNewsListener.h"
#include "ztHasNewSoftVersionPromptFrm.h"
#include "ztModalFormMonitor.h"
#include "ztNewsFrm.h"

namespace tessera {

namespace {

bool Enabled = true;

}  // namespace

void TQtNewsWindows::ShowPrompt(const ILatestSoftVerInfo& Info) { THasNewSoftVersionPromptForm::ShowPrompt(Info); }

void TQtNewsWindows::ShowNews(const IztNewsEntry& Entry) { TNewsForm::ShowNews(Entry); }

void TNewsStart::Start() {
  TztNewsCenter& Center = TztNewsCenter::Instance();
  if (!Enabled || Center.IsStarted()) return;
  if (!Center.HasListener())
    Center.RegisterListener(std::make_shared<TMOXNewsListener>([] { return TModalFormMonitor::Instance().HasModal(); }));
  Center.SetWindows(std::make_shared<TQtNewsWindows>());
  TztNewsCenter::RecordUse();
  Center.StartCheck();
  // The worker ends before the event loop and the hand-over to this thread go away.
  if (QCoreApplication* App = QCoreApplication::instance())
    QObject::connect(App, &QCoreApplication::aboutToQuit, App, [] { TztNewsCenter::Instance().Stop(); });
}

void TNewsStart::SetEnabled(bool Value) { Enabled = Value; }

bool TNewsStart::IsEnabled() { return Enabled; }

}  // namespace tessera
