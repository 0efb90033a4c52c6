#pragma once
// The fixed parts of a Word package and the XML text helpers the writer shares.

#include <QString>
#include <QStringList>

namespace qp::docx {

QString Escape(QStringView text);  // XML text and attribute values

QString ContentTypes(const QStringList& mediaExtensions);
QString PackageRelationships();
QString Styles();
QString Settings(bool showBackground);
QString CoreProperties(const QString& title);

}  // namespace qp::docx
