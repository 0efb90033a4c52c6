/*
 * Builds the two sample documents the benchmarks share. The text document is made of repeated
 * sentences, each with one bold word, and starts a new paragraph after every fifth sentence. The
 * picture document holds 200 captioned PNG images drawn from seeded random pixels. Each image is
 * registered as a document resource and then inserted by its name. Both functions return owning
 * pointers.
 */
#include "bench_documents.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QUrl>

namespace qp::bench {

std::unique_ptr<QTextDocument> TextDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  QTextCharFormat bold, plain;
  bold.setFontWeight(QFont::Bold);
  int written = 0, sentence = 0;
  while (written < 20 * 1024) {
    cursor.insertText("Notes on the quarterly figures and what they mean for the plan, ", plain);
    cursor.insertText("important", bold);
    cursor.insertText(" points follow. ", plain);
    // Each sentence is counted as an estimated 90 characters, so the loop stops after 228
    // sentences (227 × 90 = 20430 is still below 20480, and 228 × 90 = 20520 is not).
    written += 90;
    if (++sentence % 5 == 0) cursor.insertBlock();
  }
  return document;
}

namespace {

QByteArray NoisyPng(int seed) {
  QImage image(48, 36, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

std::unique_ptr<QTextDocument> PictureDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  for (int i = 0; i < 200; ++i) {
    const QString name = QString("picture-%1.png").arg(i);
    // The picture is stored under its name first, so the image format inserted below can refer to
    // it.
    document->addResource(QTextDocument::ImageResource, QUrl(name), NoisyPng(i));
    cursor.insertText(QString("Picture %1: ").arg(i));
    QTextImageFormat image;
    image.setName(name);
    image.setWidth(48);
    image.setHeight(36);
    cursor.insertImage(image);
    cursor.insertBlock();
  }
  return document;
}

}  // namespace qp::bench
