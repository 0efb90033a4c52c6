// The values a new or empty document starts with. The shell fills them from its settings
// (editor font name and size, default text colour, page colour); the editor knows no settings.
#pragma once

#include <QColor>
#include <QString>

namespace qp {

struct TEditorDefaults {
  QString FontName = QStringLiteral("Arial");
  double FontSize = 10;
  QColor TextColor = Qt::black;
  QColor PageColor = Qt::white;
};

}  // namespace qp
