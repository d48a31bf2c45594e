// The per-format state block of an image object: one record for every
// format, made with the object. Its first word leads back to the object, so
// the libraries' read callbacks, which get the block as their user data,
// find the object's data. Everything a library allocates is reached from
// here, so the object's teardown can release it after a library error.
#ifndef DORVIK_DEVICE_IMAGE_FORMAT_STATE_H_
#define DORVIK_DEVICE_IMAGE_FORMAT_STATE_H_

#include <gif_lib.h>
#include <png.h>

class ImageObject;
struct HostJpeg;

struct ImageFormatState {
  ImageObject* owner;

  // JPEG: the engine's decoder once opened.
  HostJpeg* jpeg;

  // GIF: giflib's handle, one index row per screen row, and a copy of the
  // colour table in use (giflib frees the image's own table when it reads
  // the next image descriptor).
  GifFileType* gif;
  uint8_t** gif_rows;
  int gif_color_count;
  GifColorType gif_colors[256];

  // PNG: libpng's structures, its palette and the picture's rows.
  png_structp png;
  png_infop png_info;
  png_colorp png_palette;
  int png_palette_count;
  png_bytepp png_rows;
  uint32_t png_row_count;
};

#endif  // DORVIK_DEVICE_IMAGE_FORMAT_STATE_H_
