// Material overlays: eye lashes and liner, blush, eye shadow and eyelid.
#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "zorv/guarded.h"

namespace zorv::makeup {
namespace {

// Draws a material image onto a face image through affine maps fitted from matching landmark
// pairs. The exported calls differ in how they treat a missing colour, in the blend mode and in
// the number of pairs, then hand over to drawOverlay, directly or through f_QJ_Makeup_EyeLash.
// There a strength that weighs nothing ends the call before the buffers are looked at; otherwise
// the inputs are checked, the maps and the painted area are worked out, and the tables are built
// just before the draw.
enum class Colours { Keep, Recolor };

// Checks the buffers, fits the maps and draws. pairs is 3 (one map) or 4 (an
// upper map on the pairs 0, 1, 2 and a lower one on 0, 3, 2 below the line
// from face point 0 to face point 2).
int drawOverlay(unsigned char *image, int width, int height, int stride, const int *facePoints,
                const unsigned char *material, int materialWidth, int materialHeight, int materialStride,
                const int *materialPoints, int pairs, int blendMode, const int *color, Colours colours, int strength) {
  const int weight = strengthWeight(strength);
  // Strength 0 or less gives weight 0 and succeeds even with null buffers, since this test comes
  // before the checks. Strength 1 gives floor(128 / 100) = 1, so it still draws.
  if (weight == 0) return 0;
  // The null tests stand before pointsInRange, which is handed the pointers. Point arrays hold x,
  // y pairs: 6 ints for three pairs, 8 for four.
  if (!zorv::bgraView(image, width, height, stride).valid() ||
      !zorv::bgraView(material, materialWidth, materialHeight, materialStride).valid() || !facePoints ||
      !materialPoints || !pointsInRange(facePoints, pairs) || !pointsInRange(materialPoints, pairs))
    return ERR_INVALID_PARAM;

  Overlay job;
  job.image = {image, width, height, stride};
  job.material = {material, materialWidth, materialHeight, materialStride};
  // upper runs from face to material, because image pixels look up their material sample; toFace
  // runs the other way and serves to bound the painted area.
  job.upper = fitAffine(facePoints, materialPoints, 0, 1, 2);
  const Affine toFace = fitAffine(materialPoints, facePoints, 0, 1, 2);
  if (pairs == 4) {
    job.split = true;
    job.lower = fitAffine(facePoints, materialPoints, 0, 3, 2);
    // Indices 4 and 5 are x and y of face point 2. Both maps are fitted on pairs 0 and 2, so they
    // agree along this line and the two halves join there.
    job.line[0] = facePoints[0];
    job.line[1] = facePoints[1];
    job.line[2] = facePoints[4];
    job.line[3] = facePoints[5];
  }
  job.area = fittedArea(toFace, materialWidth, materialHeight, width, height);
  job.weight = weight;
  // The table and recolor live inside the lambda and job merely points at them, so the draw has to
  // finish before it returns.
  return zorv::guarded([&] {
    std::vector<unsigned char> table(kBlendTableSize);
    buildBlendTable(blendMode, table.data());
    const Recolor recolor = makeRecolor(colours == Colours::Recolor, color);
    job.table = table.data();
    job.recolor = &recolor;
    renderOverlay(job);
    return 0;
  });
}

}  // namespace
}  // namespace zorv::makeup

extern "C" {

using zorv::makeup::Colours;
using zorv::makeup::drawOverlay;

ZORV_API int f_QJ_Makeup_EyeLash(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                 const unsigned char *material, int materialWidth, int materialHeight,
                                 int materialStride, const int *materialPoints, int blendMode, const int *color,
                                 bool keepMaterialColors, int strength) {
  // A null colour is refused even when the material keeps its own colours.
  if (strength > 0 && !color) return ERR_INVALID_PARAM;
  return drawOverlay(image, width, height, stride, facePoints, material, materialWidth, materialHeight, materialStride,
                     materialPoints, 3, blendMode, color, keepMaterialColors ? Colours::Keep : Colours::Recolor,
                     strength);
}

ZORV_API int f_QJ_Makeup_EyeLine(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                 const unsigned char *material, int materialWidth, int materialHeight,
                                 int materialStride, const int *materialPoints, int blendMode, const int *color,
                                 bool keepMaterialColors, int strength) {
  return f_QJ_Makeup_EyeLash(image, width, height, stride, facePoints, material, materialWidth, materialHeight,
                             materialStride, materialPoints, blendMode, color, keepMaterialColors, strength);
}

ZORV_API int f_QJ_Makeup_Blush(unsigned char *image, int width, int height, int stride, const int *facePoints,
                               const unsigned char *material, int materialWidth, int materialHeight, int materialStride,
                               const int *materialPoints, int blendMode, const int *color, bool keepMaterialColors,
                               int strength) {
  // Same answer as the call below would give: without strength it skips the colour test and ends
  // at weight 0.
  if (strength <= 0) return 0;
  return f_QJ_Makeup_EyeLash(image, width, height, stride, facePoints, material, materialWidth, materialHeight,
                             materialStride, materialPoints, blendMode, color, keepMaterialColors, strength);
}

// The flag has the opposite sense of keepMaterialColors in the calls above: true recolours.
ZORV_API int f_QJ_Makeup_EyeShadow(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                   const unsigned char *material, int materialWidth, int materialHeight,
                                   int materialStride, const int *materialPoints, int blendMode, const int *color,
                                   bool recolor, int strength) {
  if (strength > 0 && !color) return ERR_INVALID_PARAM;
  return drawOverlay(image, width, height, stride, facePoints, material, materialWidth, materialHeight, materialStride,
                     materialPoints, 4, blendMode, color, recolor ? Colours::Recolor : Colours::Keep, strength);
}

ZORV_API int f_QJ_Makeup_EyeLid(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                const unsigned char *material, int materialWidth, int materialHeight,
                                int materialStride, const int *materialPoints, int /*unused*/, int strength) {
  // Null passes as the colour here at any strength, unlike in the calls above; Keep goes with it,
  // as there is no target chroma.
  return drawOverlay(image, width, height, stride, facePoints, material, materialWidth, materialHeight, materialStride,
                     materialPoints, 3, zorv::makeup::kMultiplyMode, nullptr, Colours::Keep, strength);
}

}  // extern "C"
