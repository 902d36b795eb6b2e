// The face and skin pass: skin masks, faces and an optional person mask, then
// the skin steps over the whole photo and the face block per face, in a fixed
// order with their gates and derived strengths; and the engine log's output
// after every pass.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "ZorvAI.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "effects/masks.h"
#include "effects/scratch.h"
#include "effects/skin_tone.h"
#include "entry_guard.h"
#include "image_file.h"
#include "pass_trace.h"
#include "user_mask.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"
#include "zorv/parallel.h"

namespace zorvai {
std::vector<PassStep> *passTrace = nullptr;
}  // namespace zorvai

namespace {

using zorvai::notePassStep;
constexpr const char *kLogFile = "ZorvLog.txt";
// From this size on (the first mask step's own split) hair colour's networks
// run in the first mask step beside the face search.
constexpr size_t kHairBesideMasksPixels = size_t{1} << 20;

int clampRatio(int v) { return std::clamp(v, 0, 100); }
int clampSigned(int v) { return std::clamp(v, -100, 100); }
int clampSwitch(int v) { return v != 0 ? 1 : 0; }
int withinRatioOrOff(int v) { return v >= 1 && v <= 100 ? v : 0; }

// A step that ran out of memory ends the pass, which then answers
// ERR_OUT_OF_MEMORY: the photo is part done. Any other failure of a step (a
// model that did not load, say) only skips that step.
using zorv::throwIfOutOfMemory;
using zorvai::TracedStep;

// The entry guard's reports, as lines of the engine log.
auto logLine(zorvai::StrConcat &log) {
  return [&log](const char *line) { log.Concat("%s\n", line); };
}

}  // namespace

ZorvParams ZorvAI::clampedParams(const ZorvParams &in) {
  // Presets are user-editable text, so every value is settled once here.
  ZorvParams p = in;
  // A step that runs only for 1..100 stays off for any value outside that:
  // face slimming and skin-tone unification (gated here), contour light,
  // teeth whitening and hair colour (gated by their effects).
  for (int *gated :
       {&p.faceLiftRatio, &p.autoSkinColorUnifyRatio, &p.faceSteroRatio, &p.whiteTeethRatio, &p.hairColorUnifyRatio})
    *gated = withinRatioOrOff(*gated);
  // The others take their weights from 0..100 (the pass's gates test > 0 or
  // non-zero, so a value below 0 is off here too). Smoothing keeps its value:
  // its strength is three quarters of it, limited where it is derived.
  for (int *ratio : {&p.eyebagRemoveRatio, &p.nasolabialFoldsRemoveRatio, &p.eyewinklesRemoveRatio, &p.lightEyeRatio,
                     &p.isBeautyTeeth, &p.faceZXHSoftRatio, &p.faceZXHSteroRatio, &p.skinSteroRatio, &p.skinWhiteRatio,
                     &p.skinHongrunRatio, &p.skinDetailsRatio, &p.skinBeautyRatio})
    *ratio = clampRatio(*ratio);
  for (int *flag : {&p.isEyelid, &p.isSmile, &p.isWhiteTeeth, &p.isSpotRemove}) *flag = clampSwitch(*flag);
  p.bigeyeRatio = clampSigned(p.bigeyeRatio);
  p.customSkinColorValue = clampSigned(p.customSkinColorValue);
  return p;
}

int ZorvAI::evenSkintoneStrength(int ratio) {
  // 100 * ln(ratio / 100 * 6 + 1) / ln 7: the logarithm and its operands in
  // single precision, the division in double, truncated.
  const float scaled = static_cast<float>(ratio) / 100.0f * 6.0f + 1.0f;
  const float percent = std::log(scaled) * 100.0f;
  return static_cast<int>(static_cast<double>(percent) / 1.9459101490553132);
}

int ZorvAI::f_AIEffectProcessParamsFromBuffer(unsigned char *image, int width, int height, int stride,
                                              const unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                              ZorvParams params) {
  const int status = f_ProcessFromBuffer(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, params);
  log.Output(kLogFile);
  return status;
}

int ZorvAI::passEntryStatus(const unsigned char *image, int width, int height, int stride) {
  return zorvai::PhotoEntryStatus(initialized, true, zorvai::kImagePathNullLine, image, width, height, stride,
                                  logLine(log));
}

int ZorvAI::f_ProcessFromBuffer(unsigned char *image, int width, int height, int stride, const unsigned char *mask,
                                int maskWidth, int maskHeight, int maskStride, ZorvParams params) {
  if (int status = passEntryStatus(image, width, height, stride)) return status;
  if (mask && !zorvai::UserMask::usable(mask, maskWidth, maskHeight, maskStride)) {
    log.Concat("ZorvAI:The mask size is wrong!\n");
    return ERR_INVALID_PARAM;
  }
  const ZorvParams p = clampedParams(params);
  const int status = zorv::guarded([&] {
    // The steps' whole-photo working copies reuse one another's memory, and
    // the memory the last pass left.
    const zorvai::fx::ScratchPool scratch(&scratchStore);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Both masks start at 0 (a mask step that fails leaves its mask so);
    // fresh mapped pages are zero already, so they are not cleared here.
    zorvai::fx::ZeroedPlane skinMask(pixels), skinMaskNormal(pixels);
    // The faces are searched once, by the first mask step beside its
    // whole-photo work (or here when that step stopped before it), and
    // handed to the other mask step and the face block: each would find the
    // same ones.
    zorvai::fx::PhotoFaces found;
    // Hair colour's networks read the photo as the pass found it (the mask
    // steps before the hair step only read it): on a large photo with
    // threads to share they run in the first mask step, after its
    // whole-photo segmentation and while the face search goes on, and the
    // hair step only writes their answers in. Should they fail, the hair
    // step runs them again itself.
    std::optional<zorvai::fx::HairAnswers> hair;
    const bool hairBeside = p.hairColorUnifyRatio >= 1 && zorv::threadCount() >= 2 &&
                            pixels >= kHairBesideMasksPixels && zorvai::SampledPhoto(image, width, height, stride) &&
                            hairModelsReady();
    const std::function<void()> hairNetworks = [&] {
      zorv::guarded([&] {
        hair.emplace(zorvai::fx::HairNetworks(factory, image, width, height, stride));
        return 0;
      });
    };
    throwIfOutOfMemory(TracedStep("f_AIEffect_GetSkinMask", nullptr, [&] {
      const int status = f_AIEffect_GetSkinMask(image, width, height, stride, skinMask.data(), width, height, width,
                                                &found, hairBeside ? hairNetworks : std::function<void()>());
      if (!found.searched) found = zorvai::fx::FindFaces(factory, image, width, height, stride);
      throwIfOutOfMemory(found.status);
      return status;
    }));
    throwIfOutOfMemory(TracedStep("f_AIEffect_GetSkinMaskNormal", nullptr, [&] {
      return f_AIEffect_GetSkinMaskNormal(image, width, height, stride, skinMask.data(), skinMaskNormal.data(), width,
                                          height, width, &found);
    }));
    // The faces found above: a step of the record without a call of its own.
    notePassStep("KW_AIFactoryAPI_GetFaceInfo", {});
    std::vector<int> &faces = found.buffer;
    std::optional<zorvai::UserMask> region;
    if (mask) {
      notePassStep("mask scaling", {});
      region.emplace(mask, maskWidth, maskHeight, maskStride, width, height);
      region->scale(skinMask.data(), skinMaskNormal.data());
    }
    skinSteps(image, width, height, stride, skinMask.data(), skinMaskNormal.data(), p, true, hair ? &*hair : nullptr);
    // Without a mask every face gets the face block; with one (a person's
    // region) only the faces inside it, and the block's 3D depth applies.
    const int depth = mask ? p.faceZXHSteroRatio : 0;
    for (int *face : zorvai::selectFaces(faces.data(), region ? &*region : nullptr))
      faceBlock(image, width, height, stride, face, skinMask.data(), p, depth);
    notePassStep("end", {});
    return 0;
  });
  if (status == ERR_OUT_OF_MEMORY) log.Concat("ZorvAI:Out of memory!\n");
  return status;
}

void ZorvAI::skinSteps(unsigned char *image, int width, int height, int stride, unsigned char *skinMask,
                       unsigned char *skinMaskNormal, const ZorvParams &p, bool fullSet,
                       zorvai::fx::HairAnswers *hair) {
  // Both even-skin-tone steps (after unification, and on their own).
  auto evenSkintoneStep = [&](int strength) {
    return TracedStep(
        "f_AIEffect_EvenSkintone", nullptr,
        [&](int s) { return f_AIEffect_EvenSkintone(image, width, height, stride, skinMask, s); }, strength);
  };
  if (fullSet) {
    throwIfOutOfMemory(TracedStep(
        "f_AIEffect_HairColorUnify", nullptr,
        [&](int ratio) { return f_AIEffect_HairColorUnify(image, width, height, stride, skinMask, ratio, hair); },
        p.hairColorUnifyRatio));
  }
  if (KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_EvenSkintone) != 1) {
    zorvai::ModelNotLoaded("ID_EvenSkintone");
  } else if (p.autoSkinColorUnifyRatio >= 1) {
    const int unify = p.autoSkinColorUnifyRatio * 20 / 25, even = evenSkintoneStrength(p.autoSkinColorUnifyRatio);
    throwIfOutOfMemory(TracedStep(
        "f_QJ_SkinUnify", nullptr,
        [&](int s) { return f_QJ_SkinUnify(image, width, height, stride, nullptr, skinMask, width, height, s); },
        unify));
    throwIfOutOfMemory(evenSkintoneStep(even));
  }
  if (KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_SpotRemove) != 1) {
    zorvai::ModelNotLoaded("ID_SpotRemove");
  } else if (p.isSpotRemove != 0) {
    throwIfOutOfMemory(
        TracedStep("f_SpotRemove", nullptr, [&] { return f_SpotRemove(image, width, height, stride, skinMask); }));
  }
  if (p.skinSoftRatio > 0) {
    const int soft = static_cast<int>(std::min<int64_t>(3 * int64_t{p.skinSoftRatio} / 4, 100));
    throwIfOutOfMemory(TracedStep(
        "f_SoftSkin", nullptr, [&](int s) { return f_SoftSkin(image, width, height, stride, skinMask, 0, 0, 0, s); },
        soft));
  }
  if (p.skinSteroRatio > 0) {
    throwIfOutOfMemory(evenSkintoneStep(p.skinSteroRatio));
  }
  throwIfOutOfMemory(TracedStep(
      "f_AIEffect_SkinEnhance", nullptr,
      [&](int s) { return f_AIEffect_SkinEnhance(image, width, height, stride, skinMask, s); }, p.skinDetailsRatio));
  throwIfOutOfMemory(TracedStep(
      "f_SkinColor", nullptr,
      [&](int white, int rosy) {
        return f_SkinColor(image, width, height, stride, skinMaskNormal, whiteningLutImage, rosinessLutImage, white,
                           rosy);
      },
      p.skinWhiteRatio, p.skinHongrunRatio));
  if (fullSet) {
    throwIfOutOfMemory(TracedStep(
        "f_AIEffect_CustomSkinColor", nullptr,
        [&](int v) { return f_AIEffect_CustomSkinColor(image, width, height, stride, skinMask, v); },
        p.customSkinColorValue));
  }
  throwIfOutOfMemory(TracedStep(
      "f_AIEffect_SkinTouliang", nullptr,
      [&](int s) { return f_AIEffect_SkinTouliang(image, width, height, stride, skinMaskNormal, 0, 0, s); },
      p.skinBeautyRatio));
}

void ZorvAI::faceBlock(unsigned char *image, int width, int height, int stride, int *face, unsigned char *skinMask,
                       const ZorvParams &p, int depth) {
  throwIfOutOfMemory(TracedStep(
      "f_AIEffect_FaceSoftSkin", face,
      [&](int s, int d) { return f_AIEffect_FaceSoftSkin(image, width, height, stride, face, skinMask, s, d); },
      p.faceZXHSoftRatio, depth));
  if (face[202] > -8 && face[202] < 8 && p.lightEyeRatio > 0) {  // the detector value gates eye light
    for (int first : {39, 51}) {                                 // the contours 39..50 and 51..62
      throwIfOutOfMemory(TracedStep(
          "f_FaceEyeLight", face,
          [&](int contour, int s) { return f_FaceEyeLight(image, width, height, stride, face + 2 * contour, s); },
          first, p.lightEyeRatio));
    }
  }
  if (p.isWhiteTeeth != 0) {
    throwIfOutOfMemory(TracedStep(
        "f_AIEffect_AutoWhiteTeeth", face,
        [&](int s) { return f_AIEffect_AutoWhiteTeeth(image, width, height, stride, face, s); }, p.whiteTeethRatio));
  } else if (p.isBeautyTeeth != 0) {
    throwIfOutOfMemory(TracedStep(
        "f_AIEffect_BeautyTeeth", face,
        [&](int s) { return f_AIEffect_BeautyTeeth(image, width, height, stride, face, s); }, p.isBeautyTeeth));
  }
  if (p.eyebagRemoveRatio > 0 || p.nasolabialFoldsRemoveRatio > 0 || p.eyewinklesRemoveRatio > 0) {
    throwIfOutOfMemory(TracedStep(
        "f_AIEffect_FaceWrinkleRemove", face,
        [&](int bags, int folds, int wrinkles) {
          return f_AIEffect_FaceWrinkleRemove(image, width, height, stride, face, bags, folds, wrinkles);
        },
        p.eyebagRemoveRatio, p.nasolabialFoldsRemoveRatio, p.eyewinklesRemoveRatio));
  }
  if (p.faceSteroRatio > 0) {
    throwIfOutOfMemory(TracedStep(
        "f_AIEffect_FaceStero", face,
        [&](int s) { return f_AIEffect_FaceStero(image, width, height, stride, face, s); }, p.faceSteroRatio));
  }
  if (p.isEyelid != 0) {
    throwIfOutOfMemory(TracedStep("f_AIEffect_FaceEyelid", face,
                                  [&] { return f_AIEffect_FaceEyelid(image, width, height, stride, face); }));
  }
  if (p.isSmile != 0) {
    throwIfOutOfMemory(TracedStep("f_AIEffect_FaceSmile", face,
                                  [&] { return f_AIEffect_FaceSmile(image, width, height, stride, face); }));
  }
  throwIfOutOfMemory(TracedStep(
      "f_AIEffect_BigEye", face, [&](int s) { return f_AIEffect_BigEye(image, width, height, stride, face, s); },
      p.bigeyeRatio));
  if (p.faceLiftRatio >= 1) {
    throwIfOutOfMemory(TracedStep(
        "f_QJ_Facelift", face, [&](int s) { return f_QJ_Facelift(image, width, height, stride, face, nullptr, s); },
        p.faceLiftRatio));
  }
}

int ZorvAI::f_AIEffectProcess(const char *srcPath, const char *dstPath, ZorvParams params) {
  return f_Process(srcPath, dstPath, params);
}

int ZorvAI::f_Process(const char *srcPath, const char *dstPath, ZorvParams params) {
  if (int status = zorvai::EntryStatus(initialized, srcPath && dstPath, zorvai::kImagePathNullLine, logLine(log)))
    return status;
  zorvai::LoadedImage photo;
  if (int status = photo.load(srcPath)) return status;
  const int width = photo.width(), height = photo.height(), stride = photo.stride();
  unsigned char *image = photo.pixels();
  const ZorvParams p = clampedParams(params);
  const int status = zorv::guarded([&] {
    // The older arrangement: both masks from the plain skin mask, no person
    // mask, no hair colour and no custom skin colour; every face gets the 3D depth.
    const zorvai::fx::ScratchPool scratch(&scratchStore);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    zorvai::fx::ZeroedPlane skinMask(pixels), secondMask(pixels);
    zorvai::fx::PhotoFaces found = zorvai::fx::FindFaces(factory, image, width, height, stride);
    f_AIEffect_GetSkinMask(image, width, height, stride, skinMask.data(), width, height, width, &found);
    f_AIEffect_GetSkinMask(image, width, height, stride, secondMask.data(), width, height, width, &found);
    std::vector<int> &faces = found.buffer;
    skinSteps(image, width, height, stride, skinMask.data(), secondMask.data(), p, false);
    for (int *face : zorvai::selectFaces(faces.data(), nullptr))
      faceBlock(image, width, height, stride, face, skinMask.data(), p, p.faceZXHSteroRatio);
    return 0;
  });
  if (status != 0) return status;
  return photo.save(dstPath);
}
