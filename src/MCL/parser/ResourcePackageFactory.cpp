/*
 * Turns one parsed resource document into a ResourcePackage filled with its items. parse reads the
 * identity fields, forms the package directory, then maps contentType, and for images bundleType,
 * to a package type or to a refusal. A raw image bundle gets one item for the whole bundle plus an
 * index of the images in it, a concatenated package gets the bundle item alone, and the other
 * types get one item per entry of "resources". The package has to exist before its items, because
 * each item record is given the package and takes its full path from the package's root directory.
 */
#include "MCL/parser/ResourcePackageFactory.h"

#include <cstdlib>

#include "base/Log.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "MCL/parser/UriPlaceholderTable.h"
#include "MCL/util/SafePath.h"

namespace qel {

namespace {

constexpr size_t kMaxPathLength = 519;  // paths are formed in 520-byte buffers

// Text of up to 519 bytes passes unchanged; longer text loses its tail without any report, so a
// 600-byte path comes back as its first 519 bytes.
std::string cut(std::string text) {
  if (text.size() > kMaxPathLength) text.resize(kMaxPathLength);
  return text;
}

std::string resolved(const ResourceParseContext& context, const std::string& uri) {
  return context.placeholders != nullptr ? context.placeholders->resolve(uri) : uri;
}

// An unsigned integer, or a string read with strtoull in base 10; 0 otherwise.
uint64_t readSize(const JsonValue* v) {
  if (v == nullptr) return 0;
  // IsUint holds for numbers up to 4294967295, so a larger size has to be written as a string:
  // "5000000000" is read in full, while the bare number falls through to 0.
  if (v->IsUint()) return v->GetUint();
  if (v->IsString()) return std::strtoull(v->GetString(), nullptr, 10);
  return 0;
}

// "<code>.<fileId>" as one safe path component.
std::string itemFileName(const std::string& code, const std::string& fileId) {
  return ConfigurationUtil::makeSafeFileName(cut(code + "." + fileId));
}

// The kind tells a reader which type the value holds. The order of the tests matters: a
// non-negative integer passes both IsUint and IsInt, so 7 becomes kind 2 and -7 kind 1. IsNumber
// comes last and takes what is left as a double, fractions as well as integers beyond 32 bits.
ResourcePropertyValue propertyValue(const JsonValue& v, bool& copy) {
  ResourcePropertyValue p;
  copy = true;
  if (v.IsString()) {
    p.kind = 5;
    p.value = std::string(v.GetString(), v.GetStringLength());
  } else if (v.IsBool()) {
    p.kind = 3;
    p.value = v.GetBool();
  } else if (v.IsUint()) {
    p.kind = 2;
    p.value = v.GetUint();
  } else if (v.IsInt()) {
    p.kind = 1;
    p.value = v.GetInt();
  } else if (v.IsNumber()) {
    p.kind = 4;
    p.value = v.GetDouble();
  } else if (v.IsNull()) {
    p.kind = 0;
  } else {
    // Objects and arrays have no kind here; the caller leaves them out of the item's properties.
    copy = false;
  }
  return p;
}

// An entry without a "properties" object still becomes an item; its fileId is then whatever a new
// record holds, and its file name is formed from that.
std::shared_ptr<ResourceItem> readResourceEntry(const ResourceParseContext& context,
                                                const std::shared_ptr<ResourcePackage>& package,
                                                const JsonValue& element) {
  auto r = std::make_unique<ResourceItemRecord>();
  r->package = package;
  r->code = getJsonString(element, "code", "");
  const JsonValue* props = findJsonMember(element, "properties");
  if (props != nullptr && props->IsObject()) {
    r->uri = resolved(context, getJsonString(*props, "uri", ""));
    r->fileId = getJsonString(*props, "fileId", "");
    r->fileSize = readSize(findJsonMember(*props, "fileSize"));
    // Required is the default: a missing "required" or any text other than "O" leaves the item
    // required.
    r->optional = getJsonString(*props, "required", "") == "O";
    r->offlineOnly = getJsonBool(*props, "offlineOnly", false);
    // This walks all members, so those read above are copied too, in their raw form: the "uri"
    // property keeps its placeholder while r->uri has it replaced.
    for (auto it = props->MemberBegin(); it != props->MemberEnd(); ++it) {
      bool copy = false;
      ResourcePropertyValue value = propertyValue(it->value, copy);
      if (copy) r->properties.emplace(std::string(it->name.GetString(), it->name.GetStringLength()), std::move(value));
    }
  }
  // Needs code and fileId, so it must stay below the block that reads the properties.
  r->fileName = itemFileName(r->code, r->fileId);
  r->fullPath = cut(package->getRootDir() + "/" + r->fileName);
  return std::make_shared<ResourceItem>(std::move(r));
}

// Describes the one file that holds the whole bundle. The package's code and version take the
// places of an entry's code and fileId: code "icons" with version "3" gives "icons.3" before the
// name is made safe, so a new version is stored under a new name.
std::shared_ptr<ResourceItem> readBundleItem(const ResourceParseContext& context,
                                             const std::shared_ptr<ResourcePackage>& package,
                                             const JsonValue& root) {
  auto r = std::make_unique<ResourceItemRecord>();
  r->package = package;
  r->code = package->getCode();
  r->fileId = package->getVersion();
  r->fileSize = readSize(findJsonMember(root, "bundleSize"));
  r->uri = resolved(context, getJsonString(root, "bundleUri", ""));
  r->optional = false;
  r->fileName = itemFileName(r->code, r->fileId);
  r->fullPath = cut(package->getRootDir() + "/" + r->fileName);
  return std::make_shared<ResourceItem>(std::move(r));
}

}  // namespace

std::shared_ptr<ResourcePackage> ResourcePackageFactory::parse(const ResourceParseContext& context,
                                                               const rapidjson::Value& root) {
  if (!root.IsObject()) return nullptr;
  const uint32_t id = getJsonUint(root, "id", 0);
  const std::string code = getJsonString(root, "code", "");
  const std::string name = getJsonString(root, "name", "");
  const std::string version = getJsonString(root, "version", "");
  const std::string contentType = getJsonString(root, "contentType", "");
  const std::string bundleType = getJsonString(root, "bundleType", "");
  // With id 12 and the identifier "000000000" the directory name is "12_000000000" before it is
  // made safe. The cut covers the root and the name together.
  const std::string directory = cut(
      context.resourceRoot + "/" +
      ConfigurationUtil::makeSafeFileName(std::to_string(id) + "_" + context.identifier));

  int32_t type = 0;
  int unsupported = 0;
  if (contentType == "Audio") {
    type = kPackageAudio;
  } else if (contentType == "Image") {
    if (bundleType == "RawImageBundle") {
      type = kPackageRawImageBundle;
    } else if (bundleType == "Concatenated") {
      type = kPackageConcatenated;
    } else if (bundleType == "ImageSprites") {
      // Refused without the log line that the unsupported codes below produce.
      return nullptr;
    } else if (bundleType == "Zip") {
      unsupported = 4;
    } else {
      // Any other bundleType, a missing one included, means an image package with separate files.
      type = kPackageImage;
    }
  } else if (contentType == "Text" || contentType == "Binary") {
    type = kPackageData;
  } else if (contentType == "VoiceGuideV2") {
    type = kPackageVoiceGuide;
  } else if (contentType == "TTS") {
    type = kPackageSpeech;
  } else {
    unsupported = 12;
  }
  if (unsupported != 0) {
    QEL_LOG_LOCATED("[%d] Resource does not supported!", unsupported);
    return nullptr;
  }

  if (type == kPackageRawImageBundle) {
    auto package = std::make_shared<RawImageBundleResourcePackage>(directory, id, code, name, version);
    // Both pointers share one object: the base pointer goes into the item record and back to the
    // caller, while the derived one is needed for addImageItem.
    std::shared_ptr<ResourcePackage> base = package;
    package->addResource(readBundleItem(context, base, root));
    // The image index: valid entries only, a later code replacing an earlier one.
    const JsonValue* images = findJsonMember(root, "resources");
    if (images != nullptr && images->IsArray()) {
      for (const auto& element : images->GetArray()) {
        if (!element.IsObject()) continue;
        auto item = std::make_unique<RawImageBundleItem>();
        item->code = getJsonString(element, "code", "");
        const JsonValue* props = findJsonMember(element, "properties");
        if (props != nullptr && props->IsObject()) {
          item->offset = getJsonInt32(*props, "offset", 0);
          item->size = getJsonInt32(*props, "size", 0);
          item->width = getJsonInt32(*props, "width", 0);
          item->height = getJsonInt32(*props, "height", 0);
        } else {
          // No "properties" object: the negative values make the check below refuse the entry and
          // show up as -1 in its log line.
          item->offset = item->size = item->width = item->height = -1;
        }
        // Single missing fields were read as 0, so an entry without "offset" passes as starting at
        // 0, while one without "size", "width" or "height" is refused.
        if (item->code.empty() || item->offset < 0 || item->size < 1 || item->width < 1 || item->height < 1) {
          QEL_LOG_LOCATED("invalid item info! code:%s, offset:%d, size:%d, width:%d, height:%d", item->code.c_str(),
                          item->offset, item->size, item->width, item->height);
          continue;
        }
        package->addImageItem(std::move(item));
      }
    }
    return base;
  }
  auto package = std::make_shared<ResourcePackage>(directory, id, code, name, version, type);
  if (type == kPackageConcatenated) {
    package->addResource(readBundleItem(context, package, root));
    return package;
  }
  // A missing or wrongly typed "resources" gives a package without items, not null.
  const JsonValue* resources = findJsonMember(root, "resources");
  if (resources != nullptr && resources->IsArray()) {
    for (const auto& element : resources->GetArray()) {
      if (!element.IsObject()) continue;
      package->addResource(readResourceEntry(context, package, element));
    }
  }
  return package;
}

}  // namespace qel
