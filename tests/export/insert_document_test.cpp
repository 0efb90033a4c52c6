// Inserting a read document: one undo step, pictures renamed only when their name clashes with
// other bytes in the target.
#include "export/insert_document.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "document/document_facts.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

// Image names in document order, table cells included, so the order of inserted pictures can be
// checked.
QStringList ImageNames(const QTextDocument& document) {
  QStringList names;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        names.append(it.fragment().charFormat().toImageFormat().name());
  return names;
}

// The bytes stored under an image name; a name with no resource gives an empty array.
QByteArray Bytes(const QTextDocument& document, const QString& name) {
  return document.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
}

TEST(InsertDocument, OneUndoStepAndUniquePictureNames) {
  const QByteArray png = test::PictureBytes(test::TPictureKind::Png);
  const QByteArray gif = test::PictureBytes(test::TPictureKind::Gif);
  QTextDocument target;
  QTextCursor(&target).insertText(QStringLiteral("before after"));
  test::InsertPicture(target, 0, QStringLiteral("pic-a"), png, 6, 4);
  // Clearing the stacks makes the two inserts below the only undo steps.
  target.clearUndoRedoStacks();
  const QString original = target.toPlainText();

  const auto source = test::RichSampleDocument();  // holds "pic-a" as the same PNG
  test::InsertPicture(*source, 0, QStringLiteral("pic-b"), gif, 1, 1);
  // A document whose "pic-a" holds GIF bytes, unlike the target's PNG under that name.
  QTextDocument clash;
  QTextCursor(&clash).insertText(QStringLiteral("clash"));
  test::InsertPicture(clash, 0, QStringLiteral("pic-a"), gif, 1, 1);

  QTextCursor cursor(&target);
  cursor.setPosition(8);
  // The source's pic-a has the same PNG bytes as the target's, so it keeps its name; pic-b is new
  // to the target.
  InsertDocument(cursor, *source);
  EXPECT_TRUE(PlainText(target).contains(QLatin1String("merged")));
  EXPECT_EQ(BookmarkNames(target), BookmarkNames(*source));
  EXPECT_EQ(ImageNames(target), (QStringList{QStringLiteral("pic-a"), QStringLiteral("pic-b"),
                                             QStringLiteral("pic-a")}));
  EXPECT_EQ(Bytes(target, QStringLiteral("pic-b")), gif);
  EXPECT_EQ(Bytes(target, QStringLiteral("pic-a")), png);  // same bytes: no new name

  cursor.movePosition(QTextCursor::End);
  // This pic-a holds GIF bytes and clashes with the target's PNG under that name, so it is renamed
  // with "-2" while the original keeps its PNG.
  InsertDocument(cursor, clash);
  EXPECT_EQ(ImageNames(target).last(), QStringLiteral("pic-a-2"));
  EXPECT_EQ(Bytes(target, QStringLiteral("pic-a-2")), gif);
  EXPECT_EQ(Bytes(target, QStringLiteral("pic-a")), png);

  // Each InsertDocument is a single undo step: two undos restore the text, and nothing is left to
  // undo.
  target.undo();
  target.undo();
  EXPECT_EQ(target.toPlainText(), original);
  EXPECT_FALSE(target.isUndoAvailable());
}

}  // namespace
}  // namespace qp
