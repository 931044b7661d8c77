// Scanning: the Select Source and Acquire commands over the platform's
// scanner manager, which is loaded only while one of them runs. A scan
// becomes an uncompressed TIFF "Untitled%d.tif" in the temporary directory,
// which the caller opens as a new document not yet saved.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/scanner.h"

namespace app {

// The source chosen by Select Source for the rest of the run; empty until
// one is chosen (Acquire then takes the first source).
const std::string& SelectedScanSource();
void SetSelectedScanSource(std::string name);

// Asks the user for one of the sources: its index, or nullopt when cancelled.
using ScanSourceChooser =
    std::function<std::optional<std::size_t>(const std::vector<platform::ScanSource>&)>;

// Select Source: "Error in TWAIN library initialization" when the library
// cannot be had; otherwise the chosen source is kept, and a cancelled choice
// (or no source) keeps the default, the first source. 1 done, 0 failed.
int SelectSourceCommand(const ScanSourceChooser& choose);

// Acquire: opens the chosen source ("Error in scanner driver initialization"
// when it will not open), negotiates black and white (1 bit) or gray (8 bits)
// from what it offers, preferring `preferred` when both are offered, scans
// one image ("Scanner is switched off or not connected to the computer.
// Scanning can not be performed." when the device does not answer; "Not
// enough memory for scanning") and writes it as an uncompressed TIFF with
// the source's resolution and RowsPerStrip min(h, ⌊32768 / row bytes⌋).
// The file's path, or nullopt (message shown, or a transfer that broke off
// without one).
std::optional<std::string> AcquireCommand(
    platform::ScanPixels preferred = platform::ScanPixels::kGray);

}  // namespace app
