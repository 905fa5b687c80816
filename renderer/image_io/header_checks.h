// What OpenImageIO's readers take on trust, checked from the file's own
// bytes: header fields that size a reader's own buffers, before the library
// opens the file, and the ends of files whose readers stop at the last pixel
// without looking for the rest.
#pragma once

#include <cstdint>
#include <string>

#include "renderer/image_io/input_source.h"
#include "renderer/outcome.h"

namespace ostrel_render {

// Before the library opens the file: the buffers that its header makes the
// library allocate (DPX user data, a TIFF strip or row of tiles, a whole
// interlaced PNG, SGI's run tables) must be held by the file where they are
// read from it, and fit in `memory_budget`. *library_bytes is what they
// take, for the frame's own check.
Outcome CheckHeaderBeforeOpening(const std::string& path, const InputSource& source,
                                 uint64_t memory_budget, double* library_bytes);

// After the library has opened the file as `format_name`: a file whose
// reader would not notice its end missing (a PNG without its closing chunk, a
// GIF without its trailer, an icon whose image runs past the end, a zfile
// whose compressed stream stops early, a Targa footer cut short) is an error.
Outcome CheckFileEnd(const std::string& path, const InputSource& source,
                     const std::string& format_name);

}  // namespace ostrel_render
