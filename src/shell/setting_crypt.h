// Reversible encryption of the two secrets kept among the settings (the fake password and the
// proxy password): RC5-32/12 under the MD5 of the key text, CFB-8 with the encrypted zero block
// as the starting register, Base64 text. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace qp {

// Both return "" when either argument is empty.
QString EncryptSetting(const QString& text, const QString& keyText);
// A value that was not produced by EncryptSetting under the same key gives a garbled or empty
// text; nothing checks it.
QString DecryptSetting(const QString& text, const QString& keyText);

// One RC5-32/12 block encryption under a 16-byte key (exposed for checking the cipher core).
QByteArray Rc5EncryptBlock(const QByteArray& key16, const QByteArray& block8);

}  // namespace qp
