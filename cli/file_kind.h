// The kind of an input file told by its content, whatever its name: an
// extensionless scan is read, and a TIFF named .jpg is read as the TIFF it
// is (with a warning) instead of failing in the JPEG reader.
#pragma once

#include <string>

namespace cli {

enum class FileKind { kUnknown, kVec, kRlc, kPcx, kTiff, kJpeg };

// By the first bytes: TIFF ("II*\0", "MM\0*"), JPEG (FF D8 FF), PCX (0x0A,
// a known version, RLE encoding), VEC ("Lumo "). RLC has no signature: a file
// without one of the others is RLC when its name says so or it has no
// extension; kUnknown otherwise (also when it cannot be read).
FileKind DetectFileKind(const std::string& path);
// The kind an extension names; kUnknown for none or another.
FileKind KindOfExtension(const std::string& path);
// "TIFF", "JPEG", "PCX", "RLC", "VEC".
const char* KindName(FileKind kind);
// The reader extension of a raster kind ("tif", "jpg", "pcx", "rlc").
const char* ReaderExtension(FileKind kind);

}  // namespace cli
