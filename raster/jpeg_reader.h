// Decoding grayscale JPEG files top to bottom through libjpeg, from our own
// descriptor, with the library's fatal errors returned as failures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace raster {

// The I/O buffer of the JPEG reader and writer.
inline constexpr std::size_t kJpegBufferBytes = 65536;
// The most memory libjpeg may use for one image (a progressive image keeps
// all its coefficients): enough for an A0 sheet at 300 dpi, not for the
// sizes a hostile header can claim.
inline constexpr long kJpegMaxMemory = 512L * 1024 * 1024;

class JpegReader {
 public:
  enum class OpenResult {
    kOk,
    kCannotOpen,    // "Can't load this JPEG file"
    kColored,       // not a single grayscale component
    kLibraryError,  // "JPEG Error!": not a JPEG stream, a corrupt header
  };

  JpegReader();
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Opens the file and reads its header.
  OpenResult Open(const std::string& path);
  void Close();

  std::uint32_t Width() const;
  std::uint32_t Height() const;
  // Pixels per inch from the JFIF densities: times 2.54 for dots per
  // centimetre, as they are for unit 0; a value not above 0 becomes 300.
  double XResolution() const;
  double YResolution() const;
  int DensityUnit() const;
  std::uint64_t FileLength() const;

  // Decodes every row (Width() bytes, 0 black … 255 white), top first, into
  // `sink`. Runs once per Open.
  enum class ReadResult {
    kDone,
    kStopped,       // the sink said stop
    kLibraryError,  // a fatal library error; LibraryMessage() says which
    kTruncated,     // the data ended rows before the last; TruncatedAtRow() says where
  };
  using RowSink = std::function<bool(std::uint32_t y, const std::uint8_t* row)>;
  ReadResult ReadRows(const RowSink& sink);

  // The library's last message (error or warning), formatted.
  std::string LibraryMessage() const;
  int Warnings() const;
  std::uint32_t TruncatedAtRow() const { return m_truncatedAtRow; }

 private:
  struct State;
  std::unique_ptr<State> m_state;
  std::uint32_t m_truncatedAtRow = 0;
};

}  // namespace raster
