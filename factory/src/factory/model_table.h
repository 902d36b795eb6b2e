// The factory's model table: for each AIModelIndex its file in the model
// folder's "filter" folder, input size, normalisation, input layout, place in
// the load order and the lines printed when it fails to load or is refused.
#pragma once

#include <cstdint>

#include "ZorvFactory.h"

// Model input sizes; each model reads its width and height from two entries.
// Entry 14 is read by no model.
constexpr int kModelInputSizeCount = 20;
extern const int32_t kModelInputSize[kModelInputSizeCount];

// channelsFirst of the runners that take none.
constexpr int kNoChannelsFirst = -1;

struct ModelEntry {
  AIModelIndex index;
  const char *file;        // null: loaded together with the model of the row before
  int widthEntry;          // index into kModelInputSize
  int heightEntry;
  int normKind;            // 1: about -1..1, 0: 0..1
  int channelsFirst;       // 1: {1,3,H,W}, 0: {1,H,W,3}, kNoChannelsFirst
  int loadOrder;           // 1..16; rows that share a file share it
  const char *loadFailed;  // printed when the file does not load
  const char *refused;     // printed when an effect needs the model and it is not loaded
};

// Rows in AIModelIndex order, one per model.
extern const ModelEntry kModelTable[AIModelIndex_Count];
