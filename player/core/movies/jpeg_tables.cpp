// The JPEGTables tag: the tables that every DefineBits tag of the movie
// shares. Only the first such tag of a movie counts. The decoder that holds
// the tables stays with the root movie; the tag body's place is remembered
// so the tables can be read again after a decode left the decoder elsewhere.
#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/media/jpeg_decoder.h"
#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"
#include "player/script/swf_reader.h"

void Timeline::JpegTables() {
  Movie* root = root_movie;
  if (!root || root->jpeg_tables || root->jpeg_tables_end > 0) return;
  const uint8_t* base = root->data();
  const uint8_t* body = reader.Here();
  const int32_t length = reader.tag_end() - reader.Position();
  if (!base || body < base || length < 0 || body + length > base + root->data_length) return;
  root->jpeg_tables_position = static_cast<int32_t>(body - base);
  root->jpeg_tables_end = root->jpeg_tables_position + length;
  Allocator* allocator = root->HeapAllocator();
  void* block = AllocatorNew(sizeof(JPEGDecoder), allocator, 1);
  JPEGDecoder* decoder = block ? new (block) JPEGDecoder(allocator) : nullptr;
  SwfReader tables;
  tables.AttachBuffer(nullptr, body, length);
  if (decoder && decoder->ReadHeader(&tables)) {
    // The decoder reads each image from its own reader.
    decoder->SetStream(nullptr);
    root->jpeg_tables = decoder;
    return;
  }
  if (decoder) {
    decoder->~JPEGDecoder();
    ::operator delete(block);
  }
  // Bad tables stop the player for the movie the host gave it; a loaded
  // movie's DefineBits images stay without pixels.
  CorePlayer* player = root->owner_player;
  if (!player) return;
  if (root->FailsOnlyItsLoad()) {
    player->ReportError(EI_BadImageDataError);
  } else {
    player->FatalError(EI_BadImageDataError);
  }
}

void Movie::FreeJpegTables() {
  if (jpeg_tables) {
    jpeg_tables->~JPEGDecoder();
    ::operator delete(jpeg_tables);
    jpeg_tables = nullptr;
  }
  jpeg_tables_position = 0;
  jpeg_tables_end = 0;
}
