// The options one configuration is loaded with; every loaded configuration keeps a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// Option bits of ConfigurationLoaderParams::flags.
enum ConfigurationLoaderFlag : uint32_t {
  // Each option is a bit of its own, so options combine with | and are tested with &. A new one
  // needs an unused bit, the next being 0x400.
  kLoaderOffline = 0x01,
  kLoaderStylesWithoutFiles = 0x02,
  kLoaderStylesByLoader = 0x04,
  kLoaderDeferCleanUp = 0x08,
  kLoaderKeepBrokenDocuments = 0x10,
  kLoaderKeepBrokenPackages = 0x20,
  kLoaderStaged = 0x40,
  kLoaderAllowMarkBroken = 0x80,
  kLoaderUseCdnPrefixes = 0x100,
  kLoaderVerifySignature = 0x200,
};

struct ConfigurationLoaderParams {
  using Verifier = std::function<bool(const uint8_t* config, size_t configLength,
                                      const uint8_t* signature, size_t signatureLength)>;

  // The same default as ResourceParseContext::identifier.
  std::string identifier = "000000000";
  std::string configUrl;
  std::string baseUrlPrefix;
  // Empty unless set; calling an empty std::function throws, so test it first.
  Verifier verifier;
  uint8_t sslVerifyPeer = 1;
  uint8_t sslVerifyHost = 1;
  std::string caCertFile;
  std::string rootDir;
  std::string dataDir;
  std::string cacheDir;
  std::string fullMapDir;
  std::string landmarkFile;
  // A combination of ConfigurationLoaderFlag bits; 0 means that none is set.
  uint32_t flags = 0;
  int32_t resourceVersion = 0;
};

}  // namespace qel
