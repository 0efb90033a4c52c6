// Lengths between RTF and the document: RTF measures in twips (1/1440 inch), the document in
// pixels of 1/96 inch, so one pixel is 15 twips. Conversions clamp to the range the native
// stream accepts for any length (kMaxCoordinate pixels). Any thread.
#pragma once

#include <algorithm>
#include <cmath>

#include "document/stream_format.h"

namespace qp::rtf {

inline constexpr double kTwipsPerPixel = 15.0;
inline constexpr double kTwipsPerMillimetre = 1440.0 / 25.4;

inline double TwipsToPixels(long long twips) {
  return std::clamp(double(twips) / kTwipsPerPixel, -stream::kMaxCoordinate,
                    stream::kMaxCoordinate);
}

inline int PixelsToTwips(double pixels) {
  return int(std::lround(std::clamp(pixels, -1.0e7, 1.0e7) * kTwipsPerPixel));
}

}  // namespace qp::rtf
