// Sink of the finished requests of a bulk download.
#pragma once

namespace qel {

class TileRequestHandle;

class TileWriter {
 public:
  virtual ~TileWriter() = default;
  // False stops the download.
  virtual bool write(TileRequestHandle* request) = 0;
  // False fails the download.
  virtual bool flush() = 0;
};

}  // namespace qel
