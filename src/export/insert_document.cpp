/*
 * Copies one document into another at a cursor. The source is cloned, and the picture names of
 * both documents are collected. Each source picture is stored in the target under its own name, or
 * under a new one when the target uses that name for other bytes. The clone's uses are renamed to
 * match, and the clone is inserted as a fragment in one edit block.
 */
#include "export/insert_document.h"

#include <QHash>
#include <QSet>
#include <QTextDocumentFragment>
#include <QUrl>
#include <memory>

#include "export/common/picture_uses.h"

namespace qp {

namespace {

QByteArray ResourceBytes(const QTextDocument& document, const QString& name) {
  return document.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
}

}  // namespace

void InsertDocument(QTextCursor& cursor, const QTextDocument& source) {
  QTextDocument* target = cursor.document();
  if (!target) return;
  std::unique_ptr<QTextDocument> copy(source.clone());
  QSet<QString> targetNames;
  for (const TPictureUse& use : CollectPictureUses(*target)) targetNames.insert(use.Name);
  const std::vector<TPictureUse> uses = CollectPictureUses(*copy);
  QSet<QString> sourceNames;
  for (const TPictureUse& use : uses) sourceNames.insert(use.Name);

  QHash<QString, QString> renamed;  // source name -> name in the target
  for (const QString& name : sourceNames) {
    const QByteArray bytes = ResourceBytes(source, name);
    QString chosen = name;
    if (targetNames.contains(name) && ResourceBytes(*target, name) != bytes) {
      int n = 2;
      // Candidates skip names of both documents; with "pic" and "pic-2" in the target, a differing
      // "pic" becomes "pic-3".
      do chosen = QStringLiteral("%1-%2").arg(name).arg(n++);
      while (targetNames.contains(chosen) || sourceNames.contains(chosen));
    }
    renamed.insert(name, chosen);
    // The chosen name is reserved at once so a later source picture cannot take it too.
    targetNames.insert(chosen);
    target->addResource(QTextDocument::ImageResource, QUrl(chosen), bytes);
  }
  for (const TPictureUse& use : uses)
    if (renamed.value(use.Name) != use.Name) RenamePictureUse(*copy, use, renamed.value(use.Name));

  cursor.beginEditBlock();
  cursor.insertFragment(QTextDocumentFragment(copy.get()));
  cursor.endEditBlock();
}

}  // namespace qp
