// The factory's model table: for each AIModelIndex its file in the model
// folder's "filter" folder, input size, normalisation, input layout, place in
// the load order and the lines printed when it fails to load or is refused.
#pragma once

#include <cstdint>

#include "ZorvFactory.h"
#include "runners/model_runner.h"

namespace zorv::factory {

// Model input sizes; each model reads its width and height from two entries.
// Entry 14 is read by no model.
constexpr int kModelInputSizeCount = 20;
extern const int32_t kModelInputSize[kModelInputSizeCount];

struct ModelEntry {
  AIModelIndex index;
  const char *file;  // null: loaded together with the model of the row before
  int widthEntry;    // index into kModelInputSize
  int heightEntry;
  NormKind normKind;
  InputLayout inputLayout;  // read by the image-to-image and hair runners only
  int loadOrder;            // 1..16; rows that share a file share it
  const char *loadFailed;   // printed when the file does not load
  const char *refused;      // printed when an effect needs the model and it is not loaded
};

// Rows in AIModelIndex order, one per model.
extern const ModelEntry kModelTable[AIModelIndex_Count];

}  // namespace zorv::factory
