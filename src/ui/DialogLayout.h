#pragma once
// Small layout helpers shared by the dialogs.
#include <QDialog>
#include <QString>
#include <string>

class QGridLayout;
class QLabel;
class QWidget;

namespace tessera {

inline QString QStr(const std::string& Text) { return QString::fromStdString(Text); }

// A label named Name with the English Caption, placed in column 0 of Row with Field beside it.
QLabel* AddLabeledRow(QGridLayout* Grid, int Row, const char* Name, const QString& Caption, QWidget* Field);

// Fixes the dialog's least size, at which it opens: its design size at 96 dpi, grown where the
// translated texts need more. The user may make it larger.
void FixDialogSize(QDialog* Dialog, int DesignWidth, int DesignHeight);

}  // namespace tessera
