// Intel/Bin: the adaptive binarization of a grayscale document by the Sifter
// program, and its parameters. The parameters live in bin_cfg.$$$ in the
// per-user settings directory; each run copies them into a fresh private
// work directory, writes the region there as file/curr1.$$$, starts Sifter in
// it, and turns the file/curr2.$$$ it leaves into a 1-bit PCX, RLC or TIFF
// file chosen in a Save dialog, which the caller opens as a new document.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/matrix_file.h"
#include "raster/raster_image.h"
#include "sifter/sifter_method.h"

namespace app {

inline constexpr const char* kSifterProgram = "Sifter";

// The per-user settings directory with a trailing '/': $LUMO_SETTINGS_DIR,
// else "Marlow Tessera Works/LumoW32/" under $XDG_CONFIG_HOME (or
// ~/.config). Created (0700) when bin_cfg.$$$ is first written.
std::string SettingsDir();
// Tests point it at their own directory; empty restores the rule above.
void SetSettingsDir(std::string dir);
// SettingsDir() + "bin_cfg.$$$".
std::string BinCfgPath();

// The three sets of the "Default" page: their names, the string ids of their
// descriptions and their values (today all three hold the defaults).
struct BinDefaultSet {
  const char* name;
  unsigned descriptionId;
  sifter::SifterParams params;
};
const std::array<BinDefaultSet, 3>& BinDefaultSets();

// Both commands are enabled when the document's image is grayscale and the
// Sifter program is in the program directory.
bool IntelBinAvailable(const raster::CRasterImage* image);

// Intel/Bin Options: the parameters from bin_cfg.$$$ (the defaults when it
// cannot be read or is shorter than 92 bytes; values pulled into their
// ranges) go to `sheet`, the "Binarization parameters" sheet, which returns
// the edited values on OK or nullopt on Cancel. OK writes bin_cfg.$$$ anew
// (the magic and P0 … P13, everything else zero); a file that cannot be
// written is not reported. 1 when written, 0 when cancelled or not written.
using BinParamSheet =
    std::function<std::optional<sifter::SifterParams>(const sifter::SifterParams& current)>;
int IntelBinOptionsCommand(const BinParamSheet& sheet);

// What the run shows meanwhile: the modeless "Binarization" dialog with
// "Prepare binarization..." while the region is written, and the view
// repainted once it is gone. Either may be empty.
struct IntelBinHooks {
  std::function<void()> showPreparing;
  std::function<void()> hidePreparing;
};

struct IntelBinJob {
  // The first view's selection, or the whole image when absent.
  std::optional<PixelRegion> selection;
  // The screen point at the centre of the visible image part.
  int screenX = 0, screenY = 0;
  // The document's file path: the Save dialog's initial name without its
  // extension, and a name the result may not take.
  std::string documentPath;
};

// Runs Intel/Bin on the 4- or 8-bit `image`. Messages: "Error when launching
// the binarization program" when Sifter cannot be started, "Not enough disk
// space for output" when the region, the job or the result cannot be written,
// "Error while reading input file" when Sifter's result is truncated or not
// of the region's size; none when Sifter left no result or the Save dialog
// was cancelled. The work directory goes with every file in it on every path.
// The path of the new file, or nullopt.
std::optional<std::string> RunIntelBin(raster::CRasterImage& image, const IntelBinJob& job,
                                       const IntelBinHooks& hooks = {});

// The Save dialog's filter: "PCX files (*.pcx)|*.pcx|RLC files (*.rlc)|*.rlc|
// TIFF files (*.tif)|*.tif||".
std::string IntelBinFilter();

}  // namespace app
