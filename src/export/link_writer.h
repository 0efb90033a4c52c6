#pragma once
// The hook a writer of another format calls for every link target it writes. The notebook
// supplies one that turns in-notebook targets ("LOCAL://<tag>") into page file names of an
// exported set; without a hook targets are written unchanged.

#include <QString>

#include <functional>

namespace qp {

using TLinkWriter = std::function<QString(const QString &target)>;

inline QString WriteLinkTarget(const TLinkWriter &writer, const QString &target) {
  return writer ? writer(target) : target;
}

}  // namespace qp
