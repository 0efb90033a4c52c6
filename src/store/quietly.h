// Quietly(f): runs f and swallows any error it raises, for the store's paths that go on
// whatever happens (closing, hiding, best-effort clean-up). Returns whether f succeeded.
#pragma once

#include <exception>

namespace qp {

template <typename F>
bool Quietly(F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qp
