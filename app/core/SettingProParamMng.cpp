/*
 * Keeps the list of presets in memory and mirrors it into one settings value. Loading goes from
 * Setting through Base64 and JSON to readParamJson, and saving takes the reverse path through
 * createParamJson, so these two must agree on every key. Each change looks its preset up by id,
 * edits the list and then writes the whole list back. setUpParam and copyToProParam move values
 * between a preset and one region of a photo. Pointers from findSetting point into the list and
 * hold only until it is next changed.
 */
#include "SettingProParamMng.h"

#include "PicProParam.h"
#include "Setting.h"
#include "Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Keys of the sub-objects of a stored preset.
const QString kBeautyKey = QStringLiteral("jsonBeautyParam");
// These spellings belong to the stored format. After changing one, presets already saved would
// read zeros for that part.
const QString kBaseProcessKey = QStringLiteral("jsonBaseProcess");
const QString kBodyShapingKey = QStringLiteral("jsonBaseShapping");
const QString kShadowHighlightKey = QStringLiteral("jsonBasicShadowHighlight");
const QString kBlackwhiteKey = QStringLiteral("jsonBasicBlackwhite");
const QString kColorBalanceKey = QStringLiteral("jsonBasicColorBalance");

// A whole number within the signed 32-bit range, else 0.
int32_t jsonInt32(const QJsonValue& v) {
  if (!v.isDouble()) return 0;
  const double d = v.toDouble();
  // Fractions and values out of range give 0, not a rounded or clipped number: 70 stays 70, but
  // 70.5 and 2147483648 both become 0. The range test must precede the cast, which is undefined
  // for values that do not fit.
  if (std::floor(d) != d || d < double(std::numeric_limits<int32_t>::min()) ||
      d > double(std::numeric_limits<int32_t>::max()))
    return 0;
  return int32_t(d);
}

template <class R, std::size_t N>
QJsonObject fieldsToJson(const R& r, const std::array<RecordField<R>, N>& fields) {
  QJsonObject o;
  for (const auto& f : fields) o.insert(QLatin1String(f.name), f.get(r));
  return o;
}

template <class R, std::size_t N>
void fieldsFromJson(R& r, const std::array<RecordField<R>, N>& fields, const QJsonObject& o) {
  // A key missing from o passes 0 to the field, so a preset stored without it does not keep the
  // record's default.
  for (const auto& f : fields) f.set(r, jsonInt32(o.value(QLatin1String(f.name))));
}
}  // namespace

SettingProParamMng* SettingProParamMng::instance() {
  // Built on the first call, when the constructor loads the stored presets.
  static SettingProParamMng store;
  return &store;
}

SettingProParamMng::SettingProParamMng() { loadSetting(); }

QJsonObject SettingProParamMng::createParamJson(const tagSettingProParam& p) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), p.id);
  o.insert(QStringLiteral("name"), p.name);
  o.insert(kBeautyKey, fieldsToJson(p.beautyParam, kBeautyParamFields));
  o.insert(kBaseProcessKey, fieldsToJson(p.baseProcessParam, kBasicProcessFields));
  QJsonObject shaping;
  // These two values are plain members without a field table, so their keys go by position: entry
  // 0 is degree and entry 1 is roi, here and in readParamJson.
  shaping.insert(QLatin1String(kBodyShapingFields[0]), p.degree);
  shaping.insert(QLatin1String(kBodyShapingFields[1]), p.roi);
  o.insert(kBodyShapingKey, shaping);
  o.insert(kShadowHighlightKey, fieldsToJson(p.shadowHighLight, kShadowHighlightFields));
  o.insert(kBlackwhiteKey, fieldsToJson(p.blackWhite, kBlackwhiteFields));
  o.insert(kColorBalanceKey, fieldsToJson(p.colorBalance, kColorBalanceFields));
  return o;  // QJsonObject keeps its keys in ascending order
}

tagSettingProParam SettingProParamMng::readParamJson(const QJsonValue& value) {
  // A value that is no object reads as an empty one and gives a preset with empty id and name;
  // loadSetting still adds it to the list.
  const QJsonObject o = value.toObject();
  tagSettingProParam p;
  p.id = o.value(QStringLiteral("id")).toString();
  p.name = o.value(QStringLiteral("name")).toString();
  fieldsFromJson(p.beautyParam, kBeautyParamFields, o.value(kBeautyKey).toObject());
  fieldsFromJson(p.baseProcessParam, kBasicProcessFields, o.value(kBaseProcessKey).toObject());
  const QJsonObject shaping = o.value(kBodyShapingKey).toObject();
  p.degree = jsonInt32(shaping.value(QLatin1String(kBodyShapingFields[0])));
  p.roi = jsonInt32(shaping.value(QLatin1String(kBodyShapingFields[1])));
  fieldsFromJson(p.shadowHighLight, kShadowHighlightFields, o.value(kShadowHighlightKey).toObject());
  fieldsFromJson(p.blackWhite, kBlackwhiteFields, o.value(kBlackwhiteKey).toObject());
  fieldsFromJson(p.colorBalance, kColorBalanceFields, o.value(kColorBalanceKey).toObject());
  return p;
}

void SettingProParamMng::loadSetting() {
  const QJsonArray array = Utils::readJsonArrayFromStr(Utils::decodeBase64(Setting::instance()->getProParam()));
  m_params.clear();
  for (const QJsonValue& v : array) m_params.append(readParamJson(v));
}

void SettingProParamMng::saveSetting() {
  QJsonArray array;
  for (const tagSettingProParam& p : m_params) array.append(createParamJson(p));
  // An empty list is stored as "[]", in Base64 "W10=", not as empty text.
  const QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
  Setting::instance()->setProParam(Utils::encodeBase64(json));
}

tagSettingProParam* SettingProParamMng::findSetting(const QString& id) {
  // The first match wins if an id occurs twice.
  auto it = std::find_if(m_params.begin(), m_params.end(), [&id](const tagSettingProParam& p) { return p.id == id; });
  return it == m_params.end() ? nullptr : &*it;
}

bool SettingProParamMng::addNullParam(const QString& name) {
  tagSettingProParam p;
  // The new id is a random UUID in braces, so no search for a free id is needed.
  p.id = QUuid::createUuid().toString(QUuid::WithBraces);
  p.name = name;
  m_params.append(p);
  saveSetting();
  return true;
}

void SettingProParamMng::renameParam(const QString& id, const QString& name) {
  tagSettingProParam* p = findSetting(id);
  if (!p) return;
  p->name = name;
  saveSetting();
}

void SettingProParamMng::delParam(const QString& id) {
  tagSettingProParam* p = findSetting(id);
  if (!p) return;
  // QList stores its items in one block, so the pointer difference is the index: the third preset
  // gives 2.
  m_params.removeAt(p - m_params.data());
  saveSetting();
}

void SettingProParamMng::setUpParam(const QString& id, PicProParam* photo, int region) {
  tagSettingProParam* p = findSetting(id);
  // All three conditions are tested before anything is copied, so an unknown preset, a missing
  // photo or a region without a record leaves the preset as it was and saves nothing.
  if (!p || !photo || !photo->geRegionBeautyParamApi(region)) return;
  tagSettingProParam filled = photo->getSettingProParam(region);
  // The copy from the photo replaces the whole preset, so its identity is carried over first;
  // otherwise the id held by the table would no longer find it.
  filled.id = p->id;
  filled.name = p->name;
  *p = filled;
  saveSetting();
}

bool SettingProParamMng::copyToProParam(const QString& id, PicProParam* photo, int region) {
  tagSettingProParam* p = findSetting(id);
  if (!p) return false;
  tagBeautyAlgorthmParamApi* r = photo ? photo->geRegionBeautyParamApi(region) : nullptr;
  // With a known id but no photo or region record nothing is copied and the result is still true,
  // as false stands only for an unknown id.
  if (!r) return true;
  *r = p->beautyParam;
  // The region's record is set above; this adds the values that apply to the whole photo.
  photo->copyPhotoWide(*p);
  return true;
}

// Callers get a copy, so they can go through it while the store changes.
QList<tagSettingProParam> SettingProParamMng::getSettingParam() const { return m_params; }
