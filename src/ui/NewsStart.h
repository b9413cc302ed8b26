#pragma once
// The news centre in the desktop program: the program's listener (windows may pop up while the
// modal form monitor reports nothing modal), the windows it shows (the new-version prompt and the
// news window), the usage record of this start, the worker, and its stop when the program quits.
//
// TNewsStart::Start runs once, at the end of the main window's set-up. Window tests that build a
// main window switch it off (SetEnabled(false)) so they never reach for the network.
//
// Threading: user-interface thread only.
#include "ztNewsManager.h"

namespace tessera {

// The windows the news worker shows: the new-version prompt, then the news window.
class TQtNewsWindows : public IztNewsWindows {
 public:
  void ShowPrompt(const ILatestSoftVerInfo& Info) override;
  void ShowNews(const IztNewsEntry& Entry) override;
};

class TNewsStart {
 public:
  static void Start();
  static void SetEnabled(bool Enabled);
  static bool IsEnabled();
};

}  // namespace tessera
