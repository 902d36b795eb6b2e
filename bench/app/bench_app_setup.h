// What the program's benchmarks share: the set-up before their QApplication
// exists (the program's allocator settings, a private temporary folder
// beside the benchmark, as the tests have, and the offscreen platform unless
// another one is asked for) and the typical settings of a photo.
#pragma once

#include "PicProParam.h"
#include "Utils.h"

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>

// The benchmark's folder.
inline std::filesystem::path benchAppSetUp() {
  Utils::limitAllocatorArenas();
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
  std::filesystem::create_directories(self / "tmp");
  qputenv("TMPDIR", QByteArray::fromStdString((self / "tmp").string()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return self;
}

// Typical face, skin and colour settings, black and white and body shaping
// (remote steps) included.
inline void typicalSettings(PicProParam& p) {
  tagBeautyAlgorthmParamApi& r = *p.geRegionBeautyParamApi(0);
  r.eyebagRemoveRatio = 40;
  r.nasolabialFoldsRemoveRatio = 30;
  r.eyewinklesRemoveRatio = 30;
  r.faceLiftRatio = 20;
  r.bigeyeRatio = 20;
  r.lightEyeRatio = 30;
  r.isWhiteTeeth = 1;
  r.whiteTeethRatio = 40;
  r.skinWhiteRatio = 30;
  r.skinHongrunRatio = 20;
  r.skinDetailsRatio = 20;
  r.isSpotRemove = 1;
  r.skinBeautyRatio = 50;
  r.skinSoftRatio = 30;
  p.m_baseProcessParam = {10, 10, 10, 10, 30};
  p.m_shadowHighLight = {-20, 20};
  p.m_blackWhite = {40, 40, 20, 60, 60, 80};
  p.m_colorBalance.cyan = 10;
  p.m_colorBalance.magenta = -5;
  p.m_colorBalance.yellow = 10;
  p.m_colorBalance.channel = 1;
  p.m_colorBalance.preserveLuminosity = true;
  p.m_bodyShaping[0] = 30;
  p.m_bodyShaping[1] = 2;
  p.m_isModified = true;
}
