// Choosing a notebook file for "New" and "Open". The window asks through a `TFileChooser`, which
// is the desktop's file dialog unless a test puts its own in. UI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qp {

struct TFileChoice {
  bool Save = false;     // a save dialog ("New") or an open dialog ("Open")
  QString Title;         // in the interface language
  QString Filter;        // "Vesk Quillpad files (*.vik)"
  QString ProposedName;  // "NewBase.vik" or "*.vik"
};

// Returns the chosen path, or an empty string when the user cancelled.
using TFileChooser = std::function<QString(QWidget* parent, const TFileChoice& choice)>;

// The desktop's file dialog; a save dialog adds the ".vik" extension the way the dialog does.
QString ChooseNotebookFile(QWidget* parent, const TFileChoice& choice);

// The name "New" creates: `chosen` with ".vik" appended unless its extension is exactly ".vik".
QString WithVikExtension(const QString& chosen);

}  // namespace qp
