/*
 * Chooses between the built-in font movie and the loaded one anew at each call.
 */
#include "dorvik/instance/device_font_movie.h"

#include "device_font_movie_data.h"
#include "dorvik/instance/client_settings.h"

const uint8_t* const DeviceFontMovie = kDeviceFontMovieBytes;
const size_t kDeviceFontMovieSize = sizeof kDeviceFontMovieBytes;

long GetDeviceFontMovie(const unsigned char** movie) {
  long size = 0;
  const unsigned char* custom = ClientSettings::CustomFontMovie(&size);
  // A custom file of size 0 loads successfully but falls through to the built-in movie.
  if (custom && size > 0) {
    if (movie) *movie = custom;
    return size;
  }
  if (movie) *movie = DeviceFontMovie;
  return static_cast<long>(kDeviceFontMovieSize);
}
