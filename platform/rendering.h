// Drawing into a Bitmap and saving it as PNG in a program that links no Qt:
// the Qt code is a module loaded at the first picture, so that the commands
// that draw none start as a plain program does.
#pragma once

#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/dc.h"

namespace platform {

// A Dc that draws into `target` (which must outlive it), as ImageDc does;
// null when the drawing module cannot be found or loaded.
std::unique_ptr<Dc> OpenBitmapDc(Bitmap& target);

// Saves `bitmap` as PNG through a temporary file renamed over `path` when
// complete: a full disk or a second render to the same path never leaves a
// truncated picture. False (errno set where the system failed) leaves `path`
// as it was.
bool SaveBitmapPng(const Bitmap& bitmap, const std::string& path);

}  // namespace platform
