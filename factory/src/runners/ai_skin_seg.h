// Skin segmentation runner: the image becomes the skin probability mask. It
// keeps its converter, tensors and host output between calls.
#pragma once

#include <memory>
#include <string>

#include "padding/letterbox.h"
#include "runners/model_runner.h"

namespace zorv::factory {

class AISkinSeg : public RunnerSettings, public LetterboxPadding {
 public:
  std::shared_ptr<inference::image::ImageProcess> imageProcess;
  std::shared_ptr<inference::Interpreter> interpreter;
  inference::Session *session = nullptr;
  inference::Tensor *inputTensor = nullptr;
  inference::Tensor *outputTensor = nullptr;  // the output named "output"
  std::shared_ptr<inference::Tensor> hostOutput;
  bool ready = false;

  // Loads the model and runs Init; the model's own input size is used.
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout);
  int LoadModel(std::string path);
  // Creates the session, finds its tensors and makes the converter.
  int Init();
  // Loads a plain engine model file whatever its extension, then runs Init.
  int ReadModel(const std::string &path, int flag);
  // Frees the model data and the session; the interpreter object, converter
  // and host output stay until destruction.
  void Unitialize();

  // The result of Detect.
  int Process(uint8_t *image, int width, int height, int stride);
  // The image (packed rows) becomes the skin mask: the probability of skin
  // as 0..255 in bytes 0..2, through the letterbox into the model rectangle
  // and back (white where the inverse samples outside). 0; ERR_INVALID_PARAM
  // with "model uninitialized. " when not ready; ERR_INVALID_PARAM for a null
  // image, a side not greater than 0, another stride, or a size the letterbox
  // cannot fit; kModelRunFailed (image untouched) when the run fails or the
  // output holds fewer than two planes of the model size.
  int Detect(uint8_t *image, int width, int height, int stride);

 private:
  void dropSession();
  int segment(uint8_t *working);
};

// The mask value of one pixel from its two class scores: the softmax
// probability of class 1 times 255, truncated. Scores whose exponentials
// leave single precision are taken relative to the larger one.
uint8_t skinProbability(float notSkin, float skin);

// The mask of n pixels from the two class-score planes: B, G and R of each
// four-byte pixel become skinProbability of its scores (alpha untouched).
void writeSkinProbabilities(const float *notSkin, const float *skin, size_t n, uint8_t *pixels);

}  // namespace zorv::factory
