// Hand-filled editing records shared by the editing-core tests: every field
// written by its name, so the tests do not lean on the code's field tables.
#pragma once

#include "PicProParam.h"

// Field k (0-based, in the engine's order) holds k + 1.
inline tagBeautyAlgorthmParamApi numberedBeautyRecord() {
  tagBeautyAlgorthmParamApi r;
  r.eyebagRemoveRatio = 1;
  r.nasolabialFoldsRemoveRatio = 2;
  r.eyewinklesRemoveRatio = 3;
  r.faceLiftRatio = 4;
  r.bigeyeRatio = 5;
  r.faceSteroRatio = 6;
  r.lightEyeRatio = 7;
  r.isEyelid = 8;
  r.isSmile = 9;
  r.isWhiteTeeth = 10;
  r.whiteTeethRatio = 11;
  r.isBeautyTeeth = 12;
  r.faceZXHSoftRatio = 13;
  r.faceZXHSteroRatio = 14;
  r.skinSteroRatio = 15;
  r.skinWhiteRatio = 16;
  r.skinHongrunRatio = 17;
  r.skinDetailsRatio = 18;
  r.isSpotRemove = 19;
  r.autoSkinColorUnifyRatio = 20;
  r.skinBeautyRatio = 21;
  r.skinSoftRatio = 22;
  r.hairColorUnifyRatio = 23;
  r.customSkinColorValue = 24;
  return r;
}

// Distinct non-zero photo-wide values: body shaping {30, 1}, basic -5, 6, 7,
// -8, 9, highlight/shadow 11, 12, black-and-white 21..26, colour balance
// -31, 32, 33, channel 2, preserveLuminosity, skinRatio 34, bgRatio 35.
inline void fillPhotoWide(PicProParam& p) {
  p.m_bodyShaping[0] = 30;
  p.m_bodyShaping[1] = 1;
  p.m_baseProcessParam = {-5, 6, 7, -8, 9};
  p.m_shadowHighLight = {11, 12};
  p.m_blackWhite = {21, 22, 23, 24, 25, 26};
  p.m_colorBalance.cyan = -31;
  p.m_colorBalance.magenta = 32;
  p.m_colorBalance.yellow = 33;
  p.m_colorBalance.channel = 2;
  p.m_colorBalance.preserveLuminosity = true;
  p.m_colorBalance.skinRatio = 34;
  p.m_colorBalance.bgRatio = 35;
}
