#pragma once
// TztBaseForm: the base of every window of the program (dialogs and the main window alike).
//
// How a window uses it:
//   class TMyForm : public TztBaseForm {
//     Q_OBJECT
//    public:
//     explicit TMyForm(QWidget* Owner) : TztBaseForm(Owner) {
//       BuildControls();   // create the widgets, object names = the control names ("btnOk", "actSave")
//       TranslateForm();   // the current language's texts and font, section "TMyForm"
//       ...                // own start-up code: texts set here are not overwritten
//     }
//   };
//   TMyForm Form(this); if (Form.ShowModal() == QDialog::Accepted) ...
//
// - The language-file section is the class name without namespace ("TMyForm"); the window's caption
//   key is the section without its "T" ("MyForm"). Give every captioned widget, QAction and QMenu the
//   object name of its control; a QPushButton bound to an action with TUIWindowUtils::BindButton takes
//   its texts from the action. See ztFormTranslator.h for which widget kind takes which key.
// - A window that computes texts or fonts itself also derives from IztLanguageListener: its
//   LanguageChanged runs after every re-translation when the language is set at run time.
// - With an Owner, the window stays above it and has no task-bar button of its own; see
//   TztAppWindowBaseForm for windows with their own button.
// - ShowModal records the window in the modal form monitor (ztModalFormMonitor.h) while it runs, so
//   activating the main window brings the modal one back to the front.
// - QueryEndSession answers the desktop's end-of-session question; true unless a window overrides it.
//
// Threading: user-interface thread only.
#include <QDialog>
#include <QString>
#include <vector>

namespace tessera {

class TztBaseForm : public QDialog {
  Q_OBJECT

 public:
  explicit TztBaseForm(QWidget* Owner = nullptr);
  ~TztBaseForm() override;

  // Shows the window modally; the monitor's stack holds it meanwhile. Returns the dialog result.
  int ShowModal();

  // "TMainForm" for class tessera::TMainForm.
  QString FormClassName() const;

  // The end-of-session query: true lets the session end.
  virtual bool QueryEndSession() { return true; }

  // The main window or a window with its own task-bar button: the windows on which the activation
  // check runs.
  virtual bool IsAppWindow() const { return false; }
  bool IsMainOrAppWindow() const;

  // Every base window that exists, in creation order.
  static std::vector<TztBaseForm*> AllForms();
  // The program's main window (none in tests that build single dialogs).
  static TztBaseForm* MainForm();
  static void SetMainForm(TztBaseForm* Form);

 protected:
  // Applies the current language to the window's controls and font (no-op in built-in English).
  void TranslateForm();
  bool event(QEvent* Event) override;

 private:
  void ActivationCheck();
};

}  // namespace tessera
