// Skin segmentation runner: the image becomes the skin probability mask. It
// keeps its converter, tensors and host output between calls.
#pragma once

#include <memory>
#include <string>

#include "model_runner.h"

class AISkinSeg : public RunnerSettings {
 public:
  std::shared_ptr<zinf::image::ImageProcess> imageProcess;
  std::shared_ptr<zinf::Interpreter> interpreter;
  zinf::Session *session = nullptr;
  zinf::Tensor *inputTensor = nullptr;
  zinf::Tensor *outputTensor = nullptr;  // the output named "output"
  std::shared_ptr<zinf::Tensor> hostOutput;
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

 private:
  void dropSession();
};
