#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

// The colour tags of every exported movie: Rec.709 primaries, transfer function and matrix, which the
// mov muxer writes as an 'nclc' colour atom 1/1/1. Overlays are drawn in sRGB numbers, which share
// the Rec.709 primaries.
namespace Rec709 {

constexpr AVColorPrimaries primaries = AVCOL_PRI_BT709;
constexpr AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
constexpr AVColorSpace matrix = AVCOL_SPC_BT709;

} // namespace Rec709
