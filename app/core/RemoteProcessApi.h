// Clients of the remote processing server. Each one works from a file to a
// file on the calling thread: it sends the image with one adjustment record,
// waits for the answer in a local event loop bounded by a time-out, and
// reports failure as false plus an error text that begins with the step's
// prefix. The endpoints are the addresses Setting holds after sign-in.
//
// The JSON clients post an indented JSON object (keys sorted) holding the
// record's fields and "base64_encoded_image"; the answer's member "image" is
// the processed picture as Base64 text.
#pragma once

#include "EditRecords.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QNetworkReply;

// The image file re-encoded as JPEG (default quality), as Base64 text; empty
// when the file does not load as an image.
QByteArray imageFileToBase64(const QString& path);

// Decodes Base64 text into an image and stores it at path as JPEG (default
// quality) whatever path's extension. Returns whether the file was written:
// text that is no image, or a failed save, leaves the file as it was.
bool base64ToImage(const QByteArray& base64, const QString& path);
// Stores a picture at path as the clients store an answer: JPEG at the image
// writer's default quality through a temporary file. Returns whether it was
// written.
bool saveAnswerImage(const QImage& image, const QString& path);

bool base_process_api(BasicProcessParamsBase param, const QString& in, const QString& out, int timeoutMs, QString& err);
bool basic_shadow_highlight(tagBasicShadowHighlight param, const QString& in, const QString& out, int timeoutMs,
                            QString& err);
bool basic_blackwhite(tagBasicBlackwhite param, const QString& in, const QString& out, int timeoutMs, QString& err);
// Black and white of a picture in memory (the chains keep their picture
// between steps): in is sent as the file form sends its file's picture, and
// answer receives the answer's picture, null when the answer held none. out
// is the file the chain's result goes to: only probed, as in the file form.
bool basic_blackwhite(tagBasicBlackwhite param, const QImage& in, const QString& out, int timeoutMs, QImage& answer,
                      QString& err);
bool basic_colorBalance(tagBasicColorBalance param, const QString& in, const QString& out, int timeoutMs, QString& err);

// Helpers shared by the network clients of the editing core and the account
// client.
namespace halvo::remote {

// Waits in a local event loop of the calling thread until reply finishes or
// timeoutMs pass. Returns whether it finished; a reply still running is left
// running, no longer connected to the loop (the caller aborts or drops it).
bool waitForReply(QNetworkReply* reply, int timeoutMs);

// Whether bytes decode as a picture of a format the image reader knows.
bool isImage(const QByteArray& bytes);

// Replaces the file at path by bytes through a temporary file beside it, so a
// failed write never leaves a half-written file. Returns whether it worked.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace halvo::remote
