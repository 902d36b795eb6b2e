// The processing orchestrator of the editing core.
#pragma once

#include <QString>

class PicPro {
 public:
  // Body shaping by the remote server: posts in as a two-part form ("file":
  // the file's bytes as "image.jpg", "json": {"degree", "roi"}) and replaces
  // out by the picture that comes back. The degree is the panel's value / 100
  // (in single precision, widened), roi 0 arms, 1 legs, 2 whole body. On
  // failure returns false with err = "美体:" + the reason, and out keeps its
  // content, also when the answer is not a picture. Uses no member.
  static bool bodyShapingAPI(const QString& in, const QString& out, double degree, int roi, int timeoutMs,
                             QString& err);
};
